// Reverse execution's ground: a board sent back to an earlier instruction
// count is the board that was there (registers, SDRAM, time), also when
// inputs came from outside between the snapshot it starts from and the
// target; back to the last breakpoint hit; and a run on from an earlier
// point gets the recorded inputs again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/history.h"
#include "harness.h"

namespace {

using namespace harness;

struct Moment {
  std::uint64_t count = 0;
  Time time = 0;
  std::vector<std::uint32_t> regs;
  std::size_t sdram = 0;
  bool operator==(const Moment&) const = default;
};

Moment moment(sim::Board& b) {
  Moment m;
  m.count = b.cpu.instructions();
  m.time = b.now();
  for (int i = 0; i < 16; ++i) m.regs.push_back(b.cpu.reg(i));
  m.regs.push_back(b.cpu.cpsr());
  std::size_t h = 1469598103934665603ull;
  for (std::uint8_t v : b.sdram_mem) h = (h ^ v) * 1099511628211ull;
  m.sdram = h;
  return m;
}

// Small snapshots steps, so that the replays cross inputs and several snapshots.
sim::History::Limits small() {
  sim::History::Limits l;
  l.interval = 2'000'000;
  l.spacing = std::chrono::milliseconds(0);
  return l;
}

TEST(History, ThreeStepsBackOneIsTheSecond) {
  Harness h;
  h.run_for(s(6));
  sim::History past(h.engine(), small());
  sim::Cpu& cpu = h.board().cpu;
  std::vector<Moment> seen;
  for (int i = 0; i < 3; ++i) {
    cpu.step(1, sim::kNever);
    seen.push_back(moment(h.board()));
  }
  ASSERT_TRUE(past.go_to(seen[1].count));
  EXPECT_EQ(moment(h.board()), seen[1]);
  ASSERT_TRUE(past.go_to(seen[0].count - 1));
  EXPECT_EQ(cpu.instructions(), seen[0].count - 1);
  EXPECT_FALSE(past.go_to(past.begin() - 1));
  EXPECT_EQ(cpu.instructions(), seen[0].count - 1) << "a refused go_to leaves the board where it was";
}

TEST(History, BackAcrossInputsAndSnapshotsIsTheBoardThatWas) {
  Harness h;
  h.run_for(s(6));
  sim::History past(h.engine(), small());
  std::vector<Moment> seen;
  // The stopwatch opened, started and lapped: touches the replay must give again.
  const std::pair<int, int> touches[] = {{72, 180}, {160, 195}, {120, 195}};
  for (auto [x, y] : touches) {
    h.board().touchscreen.touch_for(x, y, ms(150));
    for (int i = 0; i < 5; ++i) {
      h.run_for(ms(100) + us(7));
      past.note();
      seen.push_back(moment(h.board()));
    }
    h.run_for(ms(400));
    past.note();
  }
  EXPECT_GT(past.snapshots(), 5u);
  Moment end = moment(h.board());
  for (std::size_t i : {std::size_t{13}, std::size_t{2}, std::size_t{7}, std::size_t{0}}) {
    ASSERT_TRUE(past.go_to(seen[i].count)) << i;
    EXPECT_EQ(moment(h.board()), seen[i]) << "moment " << i;
  }
  // On from an earlier moment: the touches that came later come again.
  ASSERT_TRUE(past.go_to(end.count));
  EXPECT_EQ(moment(h.board()), end);
}

TEST(History, BackToTheLastBreakpointPassed) {
  Harness h;
  h.run_for(s(6));
  sim::History past(h.engine(), small());
  sim::Cpu& cpu = h.board().cpu;
  std::uint32_t bp = h.symbol("put_cell");
  h.board().touchscreen.touch_for(72, 180, ms(150));  // the stopwatch draws its digits
  std::vector<std::uint64_t> hits;
  cpu.set_breakpoints({bp});
  for (int i = 0; i < 200 && hits.size() < 3; ++i) {
    if (cpu.run(h.now() + ms(20)) == sim::Cpu::Stop::Break) hits.push_back(cpu.instructions());
    else past.note();
  }
  ASSERT_EQ(hits.size(), 3u);
  cpu.set_breakpoints({});
  h.run_for(ms(500));  // well past it
  h.engine().add_breakpoint(bp);
  sim::History::Hit hit = past.back_to_break();
  ASSERT_TRUE(hit.found);
  EXPECT_EQ(hit.brk.kind, sim::Cpu::BreakEvent::Breakpoint);
  EXPECT_EQ(cpu.pc(), bp);
  EXPECT_GE(cpu.instructions(), hits.back());
  // And again: the one before.
  std::uint64_t later = cpu.instructions();
  hit = past.back_to_break();
  ASSERT_TRUE(hit.found);
  EXPECT_LT(cpu.instructions(), later);
  EXPECT_EQ(cpu.pc(), bp);
}

TEST(History, NoBreakpointInThePastEndsAtItsBeginning) {
  Harness h;
  h.run_for(s(6));
  sim::History past(h.engine(), small());
  h.run_for(ms(300));
  past.note();
  h.engine().add_breakpoint(h.symbol("menuCrono"));  // never reached
  sim::History::Hit hit = past.back_to_break();
  EXPECT_FALSE(hit.found);
  EXPECT_EQ(h.board().cpu.instructions(), past.begin());
}

// The bound holds, and the history keeps its start: replays get longer instead.
TEST(History, StaysInItsBoundAndKeepsItsStart) {
  Harness h;
  h.run_for(s(6));
  sim::History::Limits l = small();
  l.interval = 500'000;
  l.max_bytes = 4u << 20;
  sim::History past(h.engine(), l);
  Moment start = moment(h.board());
  for (int i = 0; i < 40; ++i) {
    h.run_for(ms(60));
    past.note();
    EXPECT_LE(past.bytes(), l.max_bytes);
  }
  EXPECT_EQ(past.begin(), start.count);
  ASSERT_TRUE(past.go_to(start.count + 1234567));
  EXPECT_EQ(h.board().cpu.instructions(), start.count + 1234567);
  ASSERT_TRUE(past.go_to(start.count));
  EXPECT_EQ(moment(h.board()), start);
}

}  // namespace
