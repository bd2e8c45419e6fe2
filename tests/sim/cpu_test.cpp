// The core on Unicorn: instruction counting, virtual time, and exception entry.
#include "cpu/cpu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "board/description.h"
#include "core_rig.h"
#include "soc/intc.h"

namespace sim {
namespace {

// Hand-assembled ARM code, loaded at the start of SDRAM.
constexpr std::uint32_t kCode[] = {
    // 0x000 count: mov r0,#0; 1: add r0,r0,#1; cmp r0,#100; bne 1b; b .
    0xe3a00000, 0xe2800001, 0xe3500064, 0x1afffffc, 0xeafffffe, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0x040 irqmain: enable IRQ; mov r0,#0; 2: add r0,#1; cmp r4,#0; beq 2b; b .
    0xe10f1000, 0xe3c11080, 0xe121f001, 0xe3a00000, 0xe2800001, 0xe3540000, 0x0afffffc, 0xeafffffe, 0, 0, 0, 0,
    0, 0, 0, 0,
    // 0x080 handler: add r4,r4,#1; subs pc,lr,#4
    0xe2844001, 0xe25ef004, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0x0c0 undef: clz r0,r1 (not on ARMv4T); mov r5,#7; b .
    0xe16f0f11, 0xe3a05007, 0xeafffffe, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0x100 swi: swi 0x12; mov r5,#9; b .
    0xef000012, 0xe3a05009, 0xeafffffe, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0x140 und/swi handler: movs pc,lr
    0xe1b0f00e, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0x180 dabort: mov r0,#0x30000000; ldr r1,[r0]; mov r5,#3; b .
    0xe3a00203, 0xe5901000, 0xe3a05003, 0xeafffffe, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0x1c0 abort handler: subs pc,lr,#4 (goes on after the aborted instruction)
    0xe25ef004};

constexpr std::uint32_t kBase = kS3cev40.sdram.base;

struct Rig : CoreRig {
  std::vector<Exception> taken;

  Rig() {
    std::memcpy(sdram.data(), kCode, sizeof kCode);
    cpu->flush_code();
    cpu->set_vector([this](Exception e) -> std::optional<std::uint32_t> {
      taken.push_back(e);
      switch (e) {
        case Exception::Irq: return kBase + 0x80;
        case Exception::Undefined:
        case Exception::Swi: return kBase + 0x140;
        case Exception::DataAbort: return kBase + 0x1c0;
        default: return std::nullopt;
      }
    });
    cpu->set_banked_sp(Mode::Irq, kBase + 0x7ff400);
    cpu->set_banked_sp(Mode::Svc, kBase + 0x7ff100);
  }
};

struct CpuFixture : ::testing::Test, Rig {};

TEST_F(CpuFixture, CountsInstructionsExactlyAndTurnsThemIntoTime) {
  cpu->set_pc(kBase);
  cpu->run(400 * kMicrosecond);
  EXPECT_EQ(cpu->reg(0), 100u);
  // mov, then 100 passes of add/cmp/bne, then the final loop on itself.
  std::uint64_t n = cpu->instructions();
  EXPECT_GE(n, 1u + 300u);
  // At 8 MHz and the default cycle model, each instruction lasts the same.
  EXPECT_EQ(mclk.hz(), 8'000'000u);
  Time each = mclk.cycles(Cpu::kDefaultCyclesPerInstruction);
  EXPECT_GE(sched.now(), 400 * kMicrosecond);
  EXPECT_EQ(sched.now(), n * each);
}

TEST_F(CpuFixture, SameProgramSameCountAcrossRuns) {
  cpu->set_pc(kBase);
  cpu->run(50 * kMicrosecond);
  std::uint64_t first = cpu->instructions();
  Rig other;
  other.cpu->set_pc(kBase);
  other.cpu->run(50 * kMicrosecond);
  EXPECT_EQ(other.cpu->instructions(), first);
}

TEST_F(CpuFixture, IrqEntersHandlerInIrqModeAndReturnsToTheInterruptedLoop) {
  intc.write(0x0c, 0, 4);  // INTMSK: everything unmasked
  intc.write(0x00, 0x1, 4);  // INTCON: vectored, IRQ on
  cpu->set_pc(kBase + 0x40);
  Event raise(sched, [&] { intc.source(3).pulse(); });
  raise.schedule_at(20 * kMicrosecond);
  cpu->run(30 * kMicrosecond);
  // The source stays pending (never acknowledged), so the handler may run more
  // than once; the loop ran before and ends once r4 became non-zero.
  ASSERT_FALSE(taken.empty());
  EXPECT_EQ(taken[0], Exception::Irq);
  EXPECT_GE(cpu->reg(4), 1u);
  EXPECT_GT(cpu->reg(0), 5u);
  EXPECT_EQ(cpu->mode(), Mode::Svc);
  EXPECT_EQ(cpu->cpsr() & Cpu::kCpsrI, 0u);
}

TEST_F(CpuFixture, MaskedIrqIsNotTaken) {
  intc.write(0x0c, 0x07ffffff, 4);
  intc.write(0x00, 0x1, 4);
  cpu->set_pc(kBase + 0x40);
  intc.source(3).pulse();
  cpu->run(20 * kMicrosecond);
  EXPECT_TRUE(taken.empty());
  EXPECT_EQ(cpu->reg(4), 0u);
}

TEST_F(CpuFixture, UndefinedInstructionAndSwiEnterTheirModesWithTheRightLinks) {
  struct Case {
    std::uint32_t start;
    Exception e;
    std::uint32_t marker;
  } cases[] = {{0xc0, Exception::Undefined, 7}, {0x100, Exception::Swi, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.marker);
    taken.clear();
    cpu->set_reg(5, 0);
    cpu->set_pc(kBase + c.start);
    cpu->run(sched.now() + 10 * kMicrosecond);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0], c.e);
    // movs pc, lr returned to the instruction after the trapping one.
    EXPECT_EQ(cpu->reg(5), c.marker);
    EXPECT_EQ(cpu->mode(), Mode::Svc);
  }
}

// The abort is taken at the faulting instruction itself: it loads nothing,
// the link points 8 past it, and nothing after it ran before the handler.
TEST_F(CpuFixture, UnmappedReadIsADataAbortAtTheFaultingInstruction) {
  cpu->set_reg(1, 0x1234);
  cpu->set_pc(kBase + 0x180);
  cpu->run(10 * kMicrosecond);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0], Exception::DataAbort);
  EXPECT_EQ(cpu->banked_reg(Mode::Abt, 14), kBase + 0x184 + 8);
  EXPECT_EQ(cpu->reg(1), 0x1234u);
  EXPECT_EQ(cpu->reg(5), 3u);
  EXPECT_FALSE(cpu->halted());
  ASSERT_FALSE(diag.reports().empty());
  EXPECT_NE(diag.reports()[0].text.find("0x30000000 at 0xc000184"), std::string::npos) << diag.reports()[0].text;
}

TEST_F(CpuFixture, ExceptionWithoutHandlerHaltsTheBoard) {
  cpu->set_vector([](Exception) { return std::nullopt; });
  cpu->set_pc(kBase + 0xc0);
  EXPECT_EQ(cpu->run(10 * kMicrosecond), Cpu::Stop::Halted);
  EXPECT_TRUE(cpu->halted());
}

TEST_F(CpuFixture, HostCallReturnsR0AndKeepsTheCallersRegisters) {
  // A function: add r0, r0, r1; bx lr  placed at 0x200.
  const std::uint32_t fn[] = {0xe0800001, 0xe12fff1e};
  std::memcpy(sdram.data() + 0x200, fn, sizeof fn);
  cpu->flush_code();
  cpu->set_reg(7, 1234);
  cpu->set_pc(kBase);
  auto r = cpu->call(kBase + 0x200, {40, 2}, kMillisecond);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, 42u);
  EXPECT_EQ(cpu->reg(7), 1234u);
  EXPECT_EQ(cpu->pc(), kBase);
}

TEST_F(CpuFixture, HostCallPassesArgumentsBeyondTheFourthOnTheStack) {
  // ldr r12,[sp]; add r0,r0,r12; ldr r12,[sp,#4]; add r0,r0,r12; bx lr  (r0 + 5th + 6th)
  const std::uint32_t fn[] = {0xe59dc000, 0xe080000c, 0xe59dc004, 0xe080000c, 0xe12fff1e};
  std::memcpy(sdram.data() + 0x240, fn, sizeof fn);
  cpu->flush_code();
  std::uint32_t sp = cpu->reg(13);
  auto r = cpu->call(kBase + 0x240, {1, 0, 0, 0, 20, 300}, kMillisecond);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, 321u);
  EXPECT_EQ(cpu->reg(13), sp);
}

// A register block that notes where and when the core reads and writes it.
class Probe : public Device {
 public:
  void state(sim::StateIo&) override {}
  static constexpr std::uint32_t kBase = 0x01d00000;
  struct Access {
    std::uint32_t pc;
    Time at;
    bool write;
  };
  explicit Probe(Context& ctx) : Device(ctx, "probe", kBase, 0x10) {
    auto note = [this](bool write) { seen.push_back({ctx_.diag.pc(), now(), write}); };
    auto read = [note] { note(false); };
    auto write = [note](std::uint32_t) { note(true); };
    define({{.name = "A", .offset = 0x0, .reset = 0x11, .read = [read] { read(); return 0x11u; }, .write = write},
            {.name = "B", .offset = 0x4, .reset = 0x22, .read = [read] { read(); return 0x22u; }, .write = write}});
  }
  std::vector<Access> seen;
};

// Each access is placed at its own instruction, at its own time, even with
// several loads and stores in one translated block.
TEST_F(CpuFixture, RegisterAccessesCarryTheirInstructionsPcAndTime) {
  Probe probe(ctx);
  bus.attach(probe);
  cpu->map_mmio(0x01c00000, 0x00400000);
  // 0x300: ldr r2,=Probe; ldr r0,[r2]; add r5,r5,#1; ldr r1,[r2,#4]; str r0,[r2,#4]; ldr r3,[r2]; b .
  const std::uint32_t code[] = {0xe59f2018, 0xe5920000, 0xe2855001, 0xe5921004, 0xe5820004, 0xe5923000,
                                0xeafffffe, 0, Probe::kBase};
  std::memcpy(sdram.data() + 0x300, code, sizeof code);
  cpu->flush_code();
  cpu->set_pc(kBase + 0x300);
  Time t0 = sched.now();
  cpu->run(t0 + 20 * kMicrosecond);
  ASSERT_EQ(probe.seen.size(), 4u);
  const std::uint32_t pcs[] = {0x304, 0x30c, 0x310, 0x314};
  const bool writes[] = {false, false, true, false};
  Time each = mclk.cycles(Cpu::kDefaultCyclesPerInstruction);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(probe.seen[static_cast<std::size_t>(i)].pc, kBase + pcs[i]);
    EXPECT_EQ(probe.seen[static_cast<std::size_t>(i)].write, writes[i]);
    EXPECT_EQ(probe.seen[static_cast<std::size_t>(i)].at, t0 + (pcs[i] - 0x300) / 4 * each);
  }
  EXPECT_EQ(cpu->reg(0), 0x11u);
  EXPECT_EQ(cpu->reg(1), 0x22u);
  EXPECT_EQ(cpu->reg(3), 0x11u);
}

// Code copied to RAM by the program, run, overwritten by the program and run
// again runs the new code: translations of a page that is written go.
TEST_F(CpuFixture, CodeTheProgramRewritesRunsAsRewritten) {
  // 0x400: r4 = dst; r5 = first; bl copy; mov lr,pc; mov pc,r4; mov r6,r0;
  //        r5 = second; bl copy; mov lr,pc; mov pc,r4; mov r7,r0; b .
  // 0x440 copy: two words from [r5] to [r4]; bx lr
  // 0x460 first: mov r0,#1; bx lr   0x468 second: mov r0,#2; bx lr
  // dst at 0x3000, on a page of its own.
  const std::uint32_t main_code[] = {0xe59f4028, 0xe59f5028, 0xeb00000c, 0xe1a0e00f, 0xe1a0f004, 0xe1a06000,
                                     0xe59f5018, 0xeb000007, 0xe1a0e00f, 0xe1a0f004, 0xe1a07000, 0xeafffffe,
                                     kBase + 0x3000, kBase + 0x460, kBase + 0x468};
  const std::uint32_t copy[] = {0xe5950000, 0xe5840000, 0xe5950004, 0xe5840004, 0xe12fff1e};
  const std::uint32_t routines[] = {0xe3a00001, 0xe12fff1e, 0xe3a00002, 0xe12fff1e};
  std::memcpy(sdram.data() + 0x400, main_code, sizeof main_code);
  std::memcpy(sdram.data() + 0x440, copy, sizeof copy);
  std::memcpy(sdram.data() + 0x460, routines, sizeof routines);
  cpu->flush_code();
  cpu->set_pc(kBase + 0x400);
  cpu->run(sched.now() + 50 * kMicrosecond);
  EXPECT_EQ(cpu->reg(6), 1u) << "the first copy ran";
  EXPECT_EQ(cpu->reg(7), 2u) << "the copy over it ran, not the first one again";
  EXPECT_EQ(cpu->pc(), kBase + 0x42c);
}

// A register whose write arms an event that many instructions later; the
// event sets a flag in SDRAM.
class Alarm : public Device {
 public:
  static constexpr std::uint32_t kBase = 0x01d00000;
  Alarm(Context& ctx, BareBus& board, std::uint32_t flag)
      : Device(ctx, "alarm", kBase, 0x4), ring_(ctx.sched, [&board, flag] { board.set_word(flag, 1); }) {
    define({{.name = "IN", .offset = 0x0, .write = [this](std::uint32_t n) {
               ring_.schedule_in(n * ctx_.mclk.cycles(Cpu::kDefaultCyclesPerInstruction));
             }}});
  }
  void state(StateIo& io) override { io(ring_); }

 private:
  Event ring_;
};

// An event that a register access arms comes at its time, however far the
// next one the core knew of was.
TEST_F(CpuFixture, AnEventAnAccessArmsActsAtItsTime) {
  const std::uint32_t flag = kBase + 0x4000;
  constexpr std::uint32_t kIn = 400;  // instructions
  Alarm alarm(ctx, *this, flag);
  bus.attach(alarm);
  cpu->map_mmio(0x01c00000, 0x00400000);
  cpu->set_skipping(false);  // the spin below would be skipped to the event, hiding a late one
  // 0x300: ldr r2,=Alarm; ldr r3,=flag; mov r1,#kIn; str r1,[r2]; 1: add r0,r0,#1; ldr r4,[r3]; cmp r4,#0; beq 1b; b .
  const std::uint32_t code[] = {0xe59f2020, 0xe59f3020, 0xe3a01e19, 0xe5821000, 0xe2800001, 0xe5934000,
                                0xe3540000, 0x0afffffb, 0xeafffffe, 0, Alarm::kBase, flag};
  std::memcpy(sdram.data() + 0x300, code, sizeof code);
  cpu->flush_code();
  cpu->set_reg(0, 0);
  cpu->set_pc(kBase + 0x300);
  cpu->run(sched.now() + 100 * kMillisecond);
  EXPECT_EQ(cpu->pc(), kBase + 0x320) << "on the final b .";
  // Passes of the four-instruction spin before it saw the flag.
  EXPECT_GE(cpu->reg(0), kIn / 4 - 2);
  EXPECT_LE(cpu->reg(0), kIn / 4 + 2);
}

}  // namespace
}  // namespace sim
