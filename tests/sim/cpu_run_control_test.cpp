// Run control of the core: breakpoints, steps and watchpoints stop at the
// right instruction, and a stop anywhere leaves the run as it would have been.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core_rig.h"
#include "cpu/cpu.h"
#include "board/description.h"
#include "soc/intc.h"

namespace sim {
namespace {

constexpr std::uint32_t kBase = kS3cev40.sdram.base;
constexpr std::uint32_t kData = kBase + 0x1000;  // r2 points here

// Hand-assembled ARM code, loaded at the start of SDRAM.
struct Code {
  std::uint32_t at;
  std::vector<std::uint32_t> words;
};
const Code kPrograms[] = {
    // 0x000 loop: mov r0,#0; 1: add r0,#1; add r1,#2; add r1,#3; b 1b
    {0x000, {0xe3a00000, 0xe2800001, 0xe2811002, 0xe2811003, 0xeafffffb}},
    // 0x100 accesses: strb r0,[r2]; mov r5,#1; str r0,[r2]; mov r5,#2; ldr r3,[r2]; mov r5,#3; b .
    {0x100, {0xe5c20000, 0xe3a05001, 0xe5820000, 0xe3a05002, 0xe5923000, 0xe3a05003, 0xeafffffe}},
    // 0x200 a load that ends its block: ldr pc,[r2]
    {0x200, {0xe592f000}},
    // 0x240 where it lands: mov r5,#5; b .
    {0x240, {0xe3a05005, 0xeafffffe}},
    // 0x300 irq loop: enable IRQ; 2: add r0,#1; add r1,#1; add r6,#1; cmp r4,#0; beq 2b; b .
    {0x300, {0xe10f1000, 0xe3c11080, 0xe121f001, 0xe2800001, 0xe2811001, 0xe2866001, 0xe3540000, 0x0afffffa,
             0xeafffffe}},
    // 0x380 handler: add r4,#1; str r4,[r2]; return with IRQ off: mrs r7,spsr; orr r7,#0x80; msr spsr_c,r7;
    // subs pc,lr,#4
    {0x380, {0xe2844001, 0xe5824000, 0xe14f7000, 0xe3877080, 0xe161f007, 0xe25ef004}},
};

struct Rig : CoreRig {
  std::vector<std::uint64_t> irq_at;  // instruction count at each IRQ entry

  Rig() {
    for (const Code& c : kPrograms) std::memcpy(sdram.data() + c.at, c.words.data(), 4 * c.words.size());
    cpu->flush_code();
    cpu->set_vector([this](Exception e) -> std::optional<std::uint32_t> {
      if (e != Exception::Irq) return std::nullopt;
      irq_at.push_back(cpu->instructions());
      return kBase + 0x380;
    });
    cpu->set_banked_sp(Mode::Irq, kBase + 0x7ff400);
    cpu->set_reg(2, kData);
  }
  Time instr() const { return mclk.cycles(cpu->cycles_per_instruction()); }
  // Runs on over breakpoint and step stops until `until`.
  void run_through(Time until) {
    while (cpu->run(until) == Cpu::Stop::Break) {
    }
  }
};

struct RunControl : ::testing::Test, Rig {};

TEST_F(RunControl, BreakpointStopsBeforeItsInstructionAndIsPassedOnceOnResuming) {
  cpu->set_breakpoints({kBase + 0x0c});  // add r1,#3: inside the loop's block
  cpu->set_pc(kBase);
  ASSERT_EQ(cpu->run(kMillisecond), Cpu::Stop::Break);
  EXPECT_EQ(cpu->last_break().kind, Cpu::BreakEvent::Breakpoint);
  EXPECT_EQ(cpu->pc(), kBase + 0x0c);
  EXPECT_EQ(cpu->instructions(), 3u);
  EXPECT_EQ(cpu->reg(1), 2u);
  ASSERT_EQ(cpu->run(kMillisecond), Cpu::Stop::Break);
  EXPECT_EQ(cpu->pc(), kBase + 0x0c);
  EXPECT_EQ(cpu->instructions(), 7u);
  EXPECT_EQ(cpu->reg(0), 2u);
  EXPECT_EQ(cpu->reg(1), 7u);
}

// A run that ended at a block for any other reason than its breakpoint
// still stops there before the block runs.
TEST_F(RunControl, BreakpointAtABlockWhereTheLastRunEndedIsNotSkipped) {
  struct Case {
    const char* name;
    bool by_request;
  } cases[] = {{"time", false}, {"request", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.cpu->set_pc(kBase);
    Event ask(r.sched, [&r] { r.cpu->request_break(); });
    if (c.by_request) {
      ask.schedule_at(6 * r.instr());
      ASSERT_EQ(r.cpu->run(kMillisecond), Cpu::Stop::Break);
    } else {
      ASSERT_EQ(r.cpu->run(6 * r.instr()), Cpu::Stop::Time);
    }
    // The loop's block starts at 0x04: after the first block (5) and then every 4.
    ASSERT_EQ(r.cpu->pc(), kBase + 0x04);
    std::uint64_t at = r.cpu->instructions();
    r.cpu->set_breakpoints({kBase + 0x04});
    ASSERT_EQ(r.cpu->run(kMillisecond), Cpu::Stop::Break);
    EXPECT_EQ(r.cpu->last_break().kind, Cpu::BreakEvent::Breakpoint);
    EXPECT_EQ(r.cpu->instructions(), at);
  }
}

TEST_F(RunControl, StepRunsExactlyTheInstructionsAskedAcrossBlocks) {
  cpu->set_pc(kBase);
  const std::uint32_t expect[] = {0x04, 0x08, 0x0c, 0x10, 0x04, 0x08, 0x0c};
  for (std::size_t i = 0; i < std::size(expect); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(cpu->step(1, kNever), Cpu::Stop::Break);
    EXPECT_EQ(cpu->last_break().kind, Cpu::BreakEvent::Steps);
    EXPECT_EQ(cpu->pc(), kBase + expect[i]);
    EXPECT_EQ(cpu->instructions(), i + 1);
  }
  ASSERT_EQ(cpu->step(10, kNever), Cpu::Stop::Break);
  EXPECT_EQ(cpu->instructions(), 17u);
  EXPECT_EQ(sched.now(), 17 * instr());
}

// An armed step goes through whatever runs come: one that ends for its
// time leaves the rest of the step to the next; once done, runs are plain.
TEST_F(RunControl, ArmedStepCountsAcrossRunsAndEndsItself) {
  cpu->set_pc(kBase);
  cpu->arm_step(10);
  ASSERT_EQ(cpu->run(4 * instr()), Cpu::Stop::Time);
  EXPECT_EQ(cpu->instructions(), 5u);
  ASSERT_EQ(cpu->run(kMillisecond), Cpu::Stop::Break);
  EXPECT_EQ(cpu->last_break().kind, Cpu::BreakEvent::Steps);
  EXPECT_EQ(cpu->instructions(), 10u);
  EXPECT_EQ(cpu->pc(), kBase + 0x08);
  EXPECT_EQ(cpu->run(kMillisecond), Cpu::Stop::Time);
  EXPECT_GT(cpu->instructions(), 1000u);
}

// r2 = kData; the program stores a byte, then a word, then loads the word.
TEST_F(RunControl, WatchpointsStopAfterTheAccessThatTouchesTheirBytes) {
  struct Case {
    const char* name;
    std::uint32_t offset, length;
    Cpu::Watch kind;
    std::uint32_t stop_pc;  // 0: no stop
    bool write;
  } cases[] = {
      {"byte store", 0, 1, Cpu::Watch::Write, 0x104, true},
      {"word store over a byte past its start", 2, 1, Cpu::Watch::Write, 0x10c, true},
      {"load, stores not seen", 1, 1, Cpu::Watch::Read, 0x114, false},
      {"access: the first that touches it", 3, 1, Cpu::Watch::Access, 0x10c, true},
      {"a range that begins before the word", 0xffc, 8, Cpu::Watch::Write, 0x104, true},
      {"next word", 4, 4, Cpu::Watch::Access, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    std::uint32_t addr = c.offset >= 0x800 ? kData - (0x1000 - c.offset) : kData + c.offset;
    r.cpu->set_watchpoints({{addr, c.length, c.kind}});
    r.cpu->set_pc(kBase + 0x100);
    Cpu::Stop s = r.cpu->run(kMillisecond);
    if (c.stop_pc == 0) {
      EXPECT_EQ(s, Cpu::Stop::Time);
      continue;
    }
    ASSERT_EQ(s, Cpu::Stop::Break);
    EXPECT_EQ(r.cpu->last_break().kind, Cpu::BreakEvent::Watchpoint);
    EXPECT_EQ(r.cpu->pc(), kBase + c.stop_pc);
    EXPECT_EQ(r.cpu->last_break().data_write, c.write);
    // The first watched byte the access touched.
    EXPECT_EQ(r.cpu->last_break().data_address, std::max(addr, kData));
  }
}

// The load is its block's last instruction and the run's time ends at the
// next block: the stop comes with the next run, and still says what was read.
TEST_F(RunControl, WatchpointHitAtTheEndOfARunIsReportedByTheNext) {
  std::uint32_t target = kBase + 0x240;
  std::memcpy(sdram.data() + 0x1000, &target, 4);
  cpu->set_watchpoints({{kData, 4, Cpu::Watch::Read}});
  cpu->set_pc(kBase + 0x200);
  ASSERT_EQ(cpu->run(instr()), Cpu::Stop::Time);
  ASSERT_EQ(cpu->run(kMillisecond), Cpu::Stop::Break);
  EXPECT_EQ(cpu->last_break().kind, Cpu::BreakEvent::Watchpoint);
  EXPECT_EQ(cpu->pc(), target);
  EXPECT_EQ(cpu->last_break().data_address, kData);
  EXPECT_FALSE(cpu->last_break().data_write);
}

// Stops between two instructions of a block do not move an interrupt: it is
// taken where the run without them takes it, and the run goes on the same.
TEST_F(RunControl, StopsInsideABlockLeaveInterruptsWhereTheyWere) {
  auto setup = [](Rig& r) {
    r.intc.write(0x0c, 0, 4);  // INTMSK: everything unmasked
    r.intc.write(0x00, 0x1, 4);  // INTCON: vectored, IRQ on
    r.cpu->set_pc(kBase + 0x300);
  };
  Rig plain;
  setup(plain);
  // Due in the middle of a pass of the loop's block (3 instructions before it, 5 a pass),
  // before the breakpoint's instruction.
  Time due = (3 + 5 * 40 + 1) * plain.instr() + plain.instr() / 2;
  Event raise(plain.sched, [&plain] { plain.intc.source(3).raise(); });
  raise.schedule_at(due);
  plain.cpu->run(kMillisecond);
  ASSERT_EQ(plain.irq_at.size(), 1u);

  struct Case {
    const char* name;
    bool step;
  } cases[] = {{"breakpoint inside the block", false}, {"single steps", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    setup(r);
    Event up(r.sched, [&r] { r.intc.source(3).raise(); });
    up.schedule_at(due);
    if (c.step) {
      while (r.irq_at.empty() && r.sched.now() < kMillisecond) r.cpu->step(1, kMillisecond);
    } else {
      r.cpu->set_breakpoints({kBase + 0x314});  // add r6,#1
      while (r.irq_at.empty() && r.cpu->run(kMillisecond) == Cpu::Stop::Break) {
      }
      r.cpu->set_breakpoints({});
    }
    r.run_through(kMillisecond);
    ASSERT_EQ(r.irq_at.size(), 1u);
    EXPECT_EQ(r.irq_at[0], plain.irq_at[0]);
    EXPECT_EQ(r.cpu->instructions(), plain.cpu->instructions());
    for (int n : {0, 1, 4, 6}) EXPECT_EQ(r.cpu->reg(n), plain.cpu->reg(n)) << "r" << n;
  }
}

// A run asked to end before now, made where a stop left the core inside a
// block, runs on to the block's end: that is where the host may act.
TEST_F(RunControl, RunFromInsideABlockEndsAtTheBlocksEnd) {
  cpu->set_breakpoints({kBase + 0x08});
  cpu->set_pc(kBase);
  ASSERT_EQ(cpu->run(kMillisecond), Cpu::Stop::Break);
  ASSERT_EQ(cpu->pc(), kBase + 0x08);  // inside the first block
  cpu->set_breakpoints({});
  EXPECT_EQ(cpu->run(sched.now()), Cpu::Stop::Time);
  EXPECT_EQ(cpu->pc(), kBase + 0x04);
  EXPECT_EQ(cpu->instructions(), 5u);
  // Between blocks, a run whose time has come runs nothing.
  EXPECT_EQ(cpu->run(sched.now()), Cpu::Stop::Time);
  EXPECT_EQ(cpu->instructions(), 5u);
}

TEST_F(RunControl, BankedRegistersAreWrittenWithoutLeavingTheMode) {
  cpu->set_banked_reg(Mode::Irq, 14, 0x1234);
  cpu->set_banked_reg(Mode::Fiq, 8, 0x88);
  cpu->set_banked_reg(Mode::Abt, -1, 0x600000d3);
  EXPECT_EQ(cpu->mode(), Mode::Svc);
  EXPECT_EQ(cpu->banked_reg(Mode::Irq, 14), 0x1234u);
  EXPECT_EQ(cpu->banked_reg(Mode::Fiq, 8), 0x88u);
  EXPECT_EQ(cpu->banked_reg(Mode::Abt, -1), 0x600000d3u);
  EXPECT_NE(cpu->reg(8), 0x88u);
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

// With faults caught, a fault stops the run at its instruction before the
// exception; resumed, the exception is taken as it would have been, also
// when a stop request comes in between (a debugger reading registers).
TEST(RunControlFaults, StopAtTheFaultingInstructionThenTakeTheException) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> code;  // at kBase + 0x400
    FaultKind fault;
    std::uint32_t pc;  // where it stops
    Exception exception;
    std::uint32_t data_address;
  } cases[] = {
      // mov r0,#1; b 1f; 1: udf (a block's first instruction)
      {"undefined", {0xe3a00001, 0xeaffffff, 0xe7f000f0}, FaultKind::Undefined, kBase + 0x408, Exception::Undefined, 0},
      // mov r0,#1; mov r3,#0; ldr r1,[r3,#0x14]: nothing at 0x14 (inside a block)
      {"data abort", {0xe3a00001, 0xe3a03000, 0xe5931014}, FaultKind::DataAbort, kBase + 0x408, Exception::DataAbort,
       0x14},
      // mov r0,#1; mov pc,#0x10
      {"prefetch abort", {0xe3a00001, 0xe3a0f010}, FaultKind::PrefetchAbort, 0x10, Exception::PrefetchAbort, 0},
  };
  for (const Case& c : cases) {
    for (bool request : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (request ? ", a request between" : ""));
      CoreRig r;
      std::uint32_t at = kBase + 0x400;
      for (std::size_t i = 0; i < c.code.size(); ++i) r.set_word(at + 4 * static_cast<std::uint32_t>(i), c.code[i]);
      r.set_word(kBase + 0x500, 0xeafffffe);  // the handler: b .
      r.cpu->flush_code();
      std::vector<Exception> taken;
      r.cpu->set_vector([&taken](Exception e) -> std::optional<std::uint32_t> {
        taken.push_back(e);
        return kBase + 0x500;
      });
      r.cpu->set_catch_faults(true);
      r.cpu->set_pc(at);
      ASSERT_EQ(r.cpu->run(kMillisecond), Cpu::Stop::Break);
      const BreakEvent& b = r.cpu->last_break();
      ASSERT_EQ(b.kind, BreakEvent::Fault);
      EXPECT_EQ(b.fault, c.fault);
      EXPECT_EQ(b.pc, c.pc);
      EXPECT_EQ(r.cpu->pc(), c.pc);
      EXPECT_EQ(b.data_address, c.data_address);
      EXPECT_TRUE(taken.empty()) << "not taken yet";
      EXPECT_EQ(r.cpu->mode(), Mode::Svc);
      EXPECT_EQ(r.cpu->reg(0), 1u) << "what came before ran";
      if (request) r.cpu->request_break();
      while (r.cpu->run(kMillisecond) == Cpu::Stop::Break) ASSERT_EQ(r.cpu->last_break().kind, BreakEvent::Request);
      ASSERT_EQ(taken.size(), 1u);
      EXPECT_EQ(taken[0], c.exception);
      EXPECT_EQ(r.cpu->pc(), kBase + 0x500);
      // The return address as the core makes it: the instruction + 4 (+ 8 for a data abort).
      EXPECT_EQ(r.cpu->banked_reg(c.fault == FaultKind::Undefined ? Mode::Und : Mode::Abt, 14),
                c.pc + (c.fault == FaultKind::DataAbort ? 8 : 4));
    }
  }
}

TEST(RunControlFaults, NotCaughtTheyAreTakenAtOnce) {
  CoreRig r;
  r.code(kBase + 0x400, {0xe7f000f0});
  r.code(kBase + 0x500, {0xeafffffe});
  int taken = 0;
  r.cpu->set_vector([&taken](Exception) -> std::optional<std::uint32_t> {
    ++taken;
    return kBase + 0x500;
  });
  r.cpu->set_pc(kBase + 0x400);
  EXPECT_EQ(r.cpu->run(kMillisecond), Cpu::Stop::Time);
  EXPECT_EQ(taken, 1);
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

// A DMA channel writes SDRAM through the bus, past the core: a write or
// access watchpoint sees it, and the run stops before the next instruction.
TEST(RunControlDma, WatchpointsSeeWritesOfOtherBusMasters) {
  struct Case {
    const char* name;
    Watch kind;
    std::uint32_t offset;  // of the write, from the watched word
    bool stops;
  } cases[] = {
      {"write watch", Watch::Write, 0, true},
      {"access watch, a byte into it", Watch::Access, 2, true},
      {"read watch", Watch::Read, 0, false},
      {"write watch, the word after", Watch::Write, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoreRig r;
    r.code(kBase, {0xe2800001, 0xeafffffd});  // 1: add r0,#1; b 1b
    r.cpu->set_watchpoints({{kData, 4, c.kind}});
    Time instr = r.mclk.cycles(r.cpu->cycles_per_instruction());
    Event dma(r.sched, [&r, &c] { r.bus.write(kData + c.offset, 0x55, 1, "bdma0"); });
    dma.schedule_at(101 * instr);
    r.cpu->set_pc(kBase);
    Cpu::Stop s = r.cpu->run(kMillisecond);
    if (!c.stops) {
      EXPECT_EQ(s, Cpu::Stop::Time);
      continue;
    }
    ASSERT_EQ(s, Cpu::Stop::Break);
    EXPECT_EQ(r.cpu->last_break().kind, BreakEvent::Watchpoint);
    EXPECT_EQ(r.cpu->last_break().data_address, kData + c.offset);
    EXPECT_TRUE(r.cpu->last_break().data_write);
    EXPECT_GE(r.cpu->instructions(), 101u);
    EXPECT_LE(r.cpu->instructions(), 103u) << "at the next instruction";
  }
}

}  // namespace
}  // namespace sim
