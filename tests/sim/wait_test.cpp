// Pure waits: the analyser's reading of one pass, and a core that skips
// passes ending exactly where running them would (instructions, time,
// registers, memory).
#include "cpu/wait.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "board/description.h"
#include "cpu/cpu.h"
#include "cpu/fast_forward.h"
#include "core_rig.h"
#include "soc/intc.h"

namespace sim {
namespace {

constexpr std::uint32_t kBase = kS3cev40.sdram.base;
constexpr std::uint32_t kReg = 0x01d00010;  // a register the tests' memory answers for

// A few encodings, written as the assembler would.
std::uint32_t branch(unsigned cond, std::uint32_t from, std::uint32_t to) {
  return cond << 28 | 0x0a000000u | (((to - from - 8) >> 2) & 0xffffff);
}
constexpr unsigned kEq = 0x0, kNe = 0x1, kAl = 0xe;
std::uint32_t ldr(int rd, int rn, std::uint32_t off) { return 0xe5900000u | rn << 16 | rd << 12 | off; }
std::uint32_t str(int rd, int rn, std::uint32_t off) { return 0xe5800000u | rn << 16 | rd << 12 | off; }
std::uint32_t sub(int rd, int rn, std::uint32_t imm) { return 0xe2400000u | rn << 16 | rd << 12 | imm; }
std::uint32_t add(int rd, int rn, std::uint32_t imm) { return 0xe2800000u | rn << 16 | rd << 12 | imm; }
std::uint32_t cmp(int rn, std::uint32_t imm) { return 0xe3500000u | rn << 16 | imm; }
std::uint32_t tst(int rn, std::uint32_t imm) { return 0xe3100000u | rn << 16 | imm; }
std::uint32_t and_(int rd, int rn, std::uint32_t imm) { return 0xe2000000u | rn << 16 | rd << 12 | imm; }
std::uint32_t ldr_pc(int rd, std::uint32_t from, std::uint32_t literal) {
  return 0xe59f0000u | rd << 12 | (literal - from - 8);
}
constexpr std::uint32_t kHang = 0xeafffffe;  // b .
constexpr std::uint32_t kMrsR0 = 0xe10f0000;  // mrs r0, cpsr: no wait reads the PSR
constexpr std::uint32_t kReturn = 0xe1a0f00e;  // mov pc, lr

// ---- the analyser alone, on a made-up state ------------------------------

struct Regs : arm::RegisterFile {
  std::uint32_t r[16] = {};
  std::uint32_t psr = 0x13;
  std::uint32_t reg(int n) const override { return r[n]; }
  std::uint32_t cpsr() const override { return psr; }
};

struct Mem : WaitSkipper::Memory {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(0x10000);
  std::uint32_t reg_value = 0;
  Time reg_holds = kNever;
  std::uint32_t reg_moving = 0;
  bool reg_readable = true;
  const std::uint8_t* sdram(std::uint32_t addr, unsigned width) const override {
    if (addr < kBase || addr - kBase > bytes.size() - width) return nullptr;
    return bytes.data() + (addr - kBase);
  }
  std::optional<Device::Peek> peek(std::uint32_t addr, unsigned) const override {
    if (addr != kReg || !reg_readable) return std::nullopt;
    return Device::Peek{reg_value, reg_holds, reg_moving};
  }
  void code(std::uint32_t at, std::initializer_list<std::uint32_t> words) {
    std::uint32_t a = at;
    for (std::uint32_t w : words) {
      std::memcpy(&bytes[a - kBase], &w, 4);
      a += 4;
    }
  }
  void word(std::uint32_t at, std::uint32_t v) { std::memcpy(&bytes[at - kBase], &v, 4); }
};

// The firmware's calibrated delay: a counter on the stack, read, decremented,
// written and read back each pass.
TEST(WaitAnalyser, DelayLoopIsACounterWithItsExitCount) {
  Mem mem;
  Regs regs;
  const std::uint32_t head = kBase + 0x100, sp = kBase + 0x8000;
  mem.code(head, {ldr(3, 13, 4), sub(3, 3, 1), str(3, 13, 4), ldr(3, 13, 4), cmp(3, 0),
                  branch(kNe, head + 20, head)});
  mem.word(sp + 4, 1000);
  regs.r[13] = sp;
  regs.r[3] = 1000;
  WaitSkipper::Plan plan;
  ASSERT_TRUE(WaitSkipper{}.analyse(head, regs, mem, plan));
  EXPECT_EQ(plan.length, 6u);
  EXPECT_EQ(plan.passes_left, 999u) << "the pass that reads 1 leaves";
  EXPECT_FALSE(plan.reads_registers);

  WaitSkipper::State st = WaitSkipper::advance(plan, 999);
  std::map<int, std::uint32_t> r(st.registers.begin(), st.registers.end());
  std::map<std::uint32_t, std::uint32_t> w(st.words.begin(), st.words.end());
  EXPECT_EQ(w[sp + 4], 1u);
  EXPECT_EQ(r[3], 1u);
  ASSERT_TRUE(st.set_flags);
  EXPECT_FALSE(st.flags & arm::kFlagZ) << "cmp 1, 0";
}

// A poll of a status bit: a spin that lasts while the register holds.
TEST(WaitAnalyser, PollOfARegisterBitIsASpinUntilTheRegisterMoves) {
  struct Case {
    const char* what;
    std::uint32_t moving;  // bits of the register that change at `holds`
    Time expected_holds;
  } cases[] = {
      {"the tested bit moves", 0x4, 5 * kMicrosecond},
      {"only bits the loop masks out move", 0x100, kNever},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mem mem;
    Regs regs;
    const std::uint32_t head = kBase + 0x200;
    mem.code(head, {ldr(3, 2, 0), and_(3, 3, 4), cmp(3, 0), branch(kEq, head + 12, head)});
    regs.r[2] = kReg;
    mem.reg_value = 0x100;
    mem.reg_holds = 5 * kMicrosecond;
    mem.reg_moving = c.moving;
    WaitSkipper::Plan plan;
    ASSERT_TRUE(WaitSkipper{}.analyse(head, regs, mem, plan));
    EXPECT_EQ(plan.length, 4u);
    EXPECT_TRUE(plan.reads_registers);
    EXPECT_EQ(plan.last_read, 1u);
    EXPECT_EQ(plan.holds, c.expected_holds);
    EXPECT_EQ(plan.passes_left, WaitSkipper::kUnlimited);
  }
}

// What is no pure wait is left to run.
TEST(WaitAnalyser, RefusesWhatIsNoPureWait) {
  const std::uint32_t head = kBase + 0x300;
  struct Case {
    const char* what;
    std::vector<std::uint32_t> code;
    bool readable = true;
  } cases[] = {
      {"a register that cannot be read without an effect", {ldr(3, 2, 0), tst(3, 1), branch(kEq, head + 8, head)}, false},
      {"a store to a register", {str(3, 2, 0), tst(3, 1), branch(kEq, head + 8, head)}},
      {"a counter that moves by 2 towards an equality", {add(4, 4, 2), cmp(4, 7), branch(kNe, head + 8, head)}},
      {"a pass that never comes back", {add(4, 4, 1), branch(kAl, head + 4, head + 0x40)}},
      {"a software interrupt", {0xef000000, branch(kAl, head + 4, head)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mem mem;
    Regs regs;
    for (std::size_t i = 0; i < c.code.size(); ++i) mem.word(head + 4 * static_cast<std::uint32_t>(i), c.code[i]);
    mem.word(head + 0x40, kHang);
    regs.r[2] = kReg;
    mem.reg_readable = c.readable;
    WaitSkipper::Plan plan;
    EXPECT_FALSE(WaitSkipper{}.analyse(head, regs, mem, plan));
  }
}

// A loop analysed once is known again: when it comes back, the plan must be
// what a fresh analysis of the state it comes back in would give, be the
// change one the plan follows (a counter further on, a scratch register) or
// one that makes it another wait or none.
TEST(WaitAnalyser, AKnownLoopIsPlannedAsAFreshAnalysisWould) {
  const std::uint32_t delay = kBase + 0x100, spin = kBase + 0x200, sp = kBase + 0x8000, flag = kBase + 0x4000;
  struct Case {
    const char* what;
    std::uint32_t head;
    std::function<void(Regs&, Mem&)> change;
  };
  const Case cases[] = {
      {"a delay's counter further on", delay, [](Regs& r, Mem& m) { m.word(sp + 4, 400); r.r[3] = 401; }},
      {"a delay's scratch register and flags", delay, [](Regs& r, Mem&) { r.r[3] = 0x1234; r.psr |= arm::kFlagZ; }},
      {"a delay on another stack", delay, [](Regs& r, Mem& m) { r.r[13] = sp + 0x100; m.word(sp + 0x104, 77); }},
      {"a delay on its last pass", delay, [](Regs&, Mem& m) { m.word(sp + 4, 1); }},
      {"a delay whose code changed", delay, [](Regs&, Mem& m) { m.code(delay + 4, {sub(3, 3, 2)}); }},
      {"a delay in another mode", delay, [](Regs& r, Mem&) { r.psr = 0x1f; }},
      {"a poll whose register holds for less long", spin, [](Regs&, Mem& m) { m.reg_holds = 2 * kMicrosecond; }},
      {"a poll whose bit came", spin, [](Regs&, Mem& m) { m.reg_value = 0x104; }},
      {"a poll whose register cannot be read now", spin, [](Regs&, Mem& m) { m.reg_readable = false; }},
      {"a flag that is set", spin + 0x40, [](Regs&, Mem& m) { m.word(flag, 1); }},
      {"a flag that moved elsewhere", spin + 0x40, [](Regs& r, Mem&) { r.r[5] = flag + 4; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mem mem;
    Regs regs;
    mem.code(delay, {ldr(3, 13, 4), sub(3, 3, 1), str(3, 13, 4), ldr(3, 13, 4), cmp(3, 0),
                     branch(kNe, delay + 20, delay)});
    mem.code(spin, {ldr(3, 2, 0), and_(3, 3, 4), cmp(3, 0), branch(kEq, spin + 12, spin)});
    mem.code(spin + 0x40, {ldr(4, 5, 0), cmp(4, 0), branch(kEq, spin + 0x48, spin + 0x40)});
    mem.word(sp + 4, 1000);
    regs.r[13] = sp;
    regs.r[3] = 1000;
    regs.r[2] = kReg;
    regs.r[5] = flag;
    mem.reg_value = 0x100;
    mem.reg_holds = 5 * kMicrosecond;
    mem.reg_moving = 0x4;
    WaitSkipper known;
    WaitSkipper::Plan first;
    ASSERT_TRUE(known.analyse(c.head, regs, mem, first));
    c.change(regs, mem);
    WaitSkipper::Plan again, fresh;
    bool is_wait = WaitSkipper{}.analyse(c.head, regs, mem, fresh);
    ASSERT_EQ(known.analyse(c.head, regs, mem, again), is_wait);
    if (is_wait) {
      EXPECT_TRUE(again == fresh);
    }
  }
}

// ---- a core that skips, against one that runs every instruction ----------

struct Rig : CoreRig {
  explicit Rig(bool skip) {
    cpu->set_skipping(skip);
    cpu->set_banked_sp(Mode::Svc, kBase + 0x7ff100);
  }
};

// The same programme run with and without skipping ends in the same state:
// a delay on the stack, then a spin on a flag that an event sets.
TEST(WaitSkipping, SkippedPassesEndWhereRunningThemEnds) {
  const std::uint32_t delay = kBase + 0x1000, spin = kBase + 0x1040, flag = kBase + 0x4000;
  const std::uint32_t done = spin + 16;
  struct Outcome {
    std::uint64_t instructions, skipped;
    Time flag_seen_at;
    std::uint32_t r3, r4, counter;
  };
  auto run = [&](bool skip) {
    Rig rig(skip);
    std::uint32_t sp = rig.cpu->reg(13) - 8;
    rig.cpu->set_reg(13, sp);
    rig.set_word(sp + 4, 20000);  // about 90 ms at 8 MHz
    rig.code(delay, {ldr(3, 13, 4), sub(3, 3, 1), str(3, 13, 4), ldr(3, 13, 4), cmp(3, 0),
                     branch(kNe, delay + 20, delay), branch(kAl, delay + 24, spin)});
    rig.code(spin, {ldr_pc(2, spin, spin + 32), ldr(4, 2, 0), cmp(4, 0), branch(kEq, spin + 12, spin + 4),
                    add(5, 5, 1), kHang, 0, 0, flag});
    Event raise(rig.sched, [&] { rig.set_word(flag, 7); });
    raise.schedule_at(200 * kMillisecond);
    rig.cpu->set_pc(delay);
    Time seen = 0;
    while (rig.sched.now() < 300 * kMillisecond) {
      rig.cpu->run(rig.sched.now() + kMillisecond);
      if (!seen && rig.cpu->reg(5) == 1) seen = rig.sched.now();
    }
    EXPECT_EQ(rig.cpu->pc(), done + 4) << "on the final b .";
    return Outcome{rig.cpu->instructions(), rig.cpu->skipped(), seen, rig.cpu->reg(3), rig.cpu->reg(4),
                   rig.word(sp + 4)};
  };
  Outcome ran = run(false), skipped = run(true);
  EXPECT_EQ(ran.skipped, 0u);
  EXPECT_GT(skipped.skipped, ran.instructions / 2) << "most of it was skipped";
  EXPECT_EQ(skipped.instructions, ran.instructions);
  EXPECT_EQ(skipped.flag_seen_at, ran.flag_seen_at);
  EXPECT_EQ(skipped.r3, ran.r3);
  EXPECT_EQ(skipped.r4, 7u);
  EXPECT_EQ(skipped.counter, 0u);
  EXPECT_EQ(ran.counter, 0u);
}

// A spin that an interrupt ends every millisecond: once its handler has
// returned to the spin, the spin is skipped again at once, not after another
// probe interval of running it.
TEST(WaitSkipping, AWaitAnInterruptEndedIsSkippedAgainOnceTheHandlerReturns) {
  const std::uint32_t spin = kBase + 0x2000, handler = kBase + 0x2100, flag = kBase + 0x4000;
  constexpr std::uint32_t kIspc = soc::Intc::kBase + 0x24, kSourceBit = 1u << 3;
  constexpr Time kEvery = 10 * kMillisecond;  // some 13000 instructions at 8 MHz
  constexpr int kInterrupts = 40;
  Rig rig(true);
  rig.bus.attach(rig.intc);
  rig.cpu->map_mmio(kS3cev40.sfr.base, kS3cev40.sfr.size);
  rig.cpu->set_banked_sp(Mode::Irq, kBase + 0x7ff400);
  int taken = 0;
  rig.cpu->set_vector([&](Exception e) -> std::optional<std::uint32_t> {
    if (e != Exception::Irq) return std::nullopt;
    ++taken;
    return handler;
  });
  rig.intc.write(0x0c, 0, 4);  // INTMSK: everything unmasked
  rig.intc.write(0x00, 0x1, 4);  // INTCON: vectored, IRQ on
  // The spin: ldr r2, =flag; 1: ldr r4, [r2]; cmp r4, #0; beq 1b; b .
  rig.code(spin, {ldr_pc(2, spin, spin + 32), ldr(4, 2, 0), cmp(4, 0), branch(kEq, spin + 12, spin + 4), kHang, 0, 0,
                  0, flag});
  // The handler: stmfd sp!, {r0, r1}; ldr r0, =I_ISPC; mov r1, #8; str r1, [r0]; ldmfd sp!, {r0, r1}; subs pc, lr, #4
  rig.code(handler, {0xe92d0003, ldr_pc(0, handler + 4, handler + 32), 0xe3a01000 | kSourceBit, str(1, 0, 0),
                     0xe8bd0003, 0xe25ef004, 0, 0, kIspc});
  Event pulse(rig.sched, [&] {
    rig.intc.source(3).pulse();
    pulse.schedule_in(kEvery);
  });
  pulse.schedule_in(kEvery);
  rig.cpu->set_cpsr(static_cast<std::uint32_t>(Mode::Svc));  // IRQs on
  rig.cpu->set_pc(spin);
  rig.cpu->run(kInterrupts * kEvery + kEvery / 2);
  ASSERT_EQ(taken, kInterrupts);
  std::uint64_t ran = rig.cpu->instructions() - rig.cpu->skipped();
  EXPECT_LT(ran, kInterrupts * 200u) << "each interrupt: its handler and the passes until the spin is found again";
}

// Code that never waits is looked at less and less often, but a wait it
// then enters is found late by no more than a small share of what ran before.
TEST(WaitSkipping, AWaitAfterALongStretchWithoutOneIsFoundSoon) {
  const std::uint32_t busy = kBase + 0x3000, delay = busy + 12;
  constexpr std::uint32_t kDelayPasses = 1'000'000;
  for (std::uint32_t busy_passes : {1'000'000u, 2'300'000u, 3'100'000u}) {
    Rig rig(true);
    // 1: mrs r0, cpsr; subs r1, r1, #1; bne 1b; 2: sub r3, r3, #1; cmp r3, #0; bne 2b; mov pc, lr
    rig.code(busy, {kMrsR0, 0xe2511001, branch(kNe, busy + 8, busy), sub(3, 3, 1), cmp(3, 0),
                    branch(kNe, delay + 8, delay), kReturn});
    ASSERT_TRUE(rig.cpu->call(busy, {0, busy_passes, 0, kDelayPasses}, 60 * kSecond).has_value());
    const std::uint64_t busy_instructions = 3ull * busy_passes;
    ASSERT_EQ(rig.cpu->instructions(), busy_instructions + 3ull * kDelayPasses + 1);
    std::uint64_t ran = rig.cpu->instructions() - rig.cpu->skipped();
    EXPECT_LT(ran - busy_instructions,
              busy_instructions / WaitFastForward::kLateShare + 2 * WaitFastForward::kProbeInterval)
        << "after " << busy_instructions << " instructions without a wait, the delay ran this long";
  }
}

// A loop that keeps failing as a wait is given up, but only while its code
// is what the analysis read: code written over it is looked at afresh.
TEST(WaitSkipping, ALoopGivenUpIsLookedAtAgainWhenItsCodeChanges) {
  const std::uint32_t loop = kBase + 0x3000, flag = kBase + 0x4000;
  constexpr Time kRewrite = 6 * kSecond, kFlagSet = 9 * kSecond;  // some 8 M and 4 M instructions at 8 MHz
  Rig rig(true);
  rig.code(loop, {kMrsR0, branch(kAl, loop + 4, loop)});
  rig.cpu->set_reg(2, flag);
  rig.cpu->set_pc(loop);
  ASSERT_EQ(rig.cpu->run(kRewrite), Cpu::Stop::Time);
  ASSERT_EQ(rig.cpu->skipped(), 0u);
  // The same head, now a spin on a flag that an event sets: 1: ldr r4, [r2]; cmp r4, #0; beq 1b; b .
  rig.code(loop, {ldr(4, 2, 0), cmp(4, 0), branch(kEq, loop + 8, loop), kHang});
  Event raise(rig.sched, [&] { rig.set_word(flag, 1); });
  raise.schedule_at(kFlagSet);
  std::uint64_t before = rig.cpu->instructions();
  rig.cpu->run(kFlagSet);
  std::uint64_t ran = rig.cpu->instructions() - before - rig.cpu->skipped();
  EXPECT_GT(rig.cpu->skipped(), 0u);
  EXPECT_LT(ran, WaitFastForward::kMaxProbeInterval) << "the spin ran this long before it was found";
}

}  // namespace
}  // namespace sim
