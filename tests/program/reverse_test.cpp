// The debugger's reverse packets on a board: `bs` after three steps comes
// back to the second's PC and registers, `bc` to a breakpoint passed
// earlier, and both say where history begins; `monitor snapshot` saves and
// loads the board.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "host/gdb/reverse.h"

namespace {

using namespace harness;

std::vector<std::uint32_t> registers(sim::Cpu& cpu) {
  std::vector<std::uint32_t> r;
  for (int i = 0; i < 16; ++i) r.push_back(cpu.reg(i));
  r.push_back(cpu.cpsr());
  return r;
}

std::string reply(const sim::Cpu::BreakEvent& b) { return "T05 " + std::to_string(b.kind) + " " + sim::hex(b.pc); }

TEST(Reverse, StepBackReturnsToThePreviousPcAndRegisters) {
  Harness h;
  h.run_for(s(6));
  sim::host::gdb::Reverse rev(h.engine(), reply);
  sim::Cpu& cpu = h.board().cpu;
  EXPECT_EQ(rev.handle("bs"), sim::host::gdb::Reverse::kHistoryBegins) << "nothing before the debugger came";
  std::vector<std::vector<std::uint32_t>> after;
  for (int i = 0; i < 3; ++i) {
    cpu.step(1, sim::kNever);
    rev.stopped();
    after.push_back(registers(cpu));
  }
  std::optional<std::string> back = rev.handle("bs");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, "T05 3 " + sim::hex(after[1][15]));
  EXPECT_EQ(registers(cpu), after[1]);
  EXPECT_FALSE(rev.handle("c")) << "other packets are the target's";
}

TEST(Reverse, ContinueBackStopsAtABreakpointPassedEarlier) {
  Harness h;
  h.run_for(s(6));
  sim::host::gdb::Reverse rev(h.engine(), reply);
  std::uint32_t bp = h.symbol("menuCrono");
  h.board().touchscreen.touch_for(72, 180, ms(150));
  h.engine().add_breakpoint(bp);
  ASSERT_EQ(h.engine().run_for(s(2)).why, sim::Engine::Outcome::Break);
  ASSERT_EQ(h.board().cpu.pc(), bp);
  h.engine().resume();
  h.engine().clear_breakpoints();
  h.run_for(s(1));
  rev.stopped();
  h.engine().add_breakpoint(bp);
  std::optional<std::string> back = rev.handle("bc");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, "T05 1 " + sim::hex(bp));
  EXPECT_EQ(h.board().cpu.pc(), bp);
  EXPECT_EQ(rev.handle("bc"), sim::host::gdb::Reverse::kHistoryBegins) << "entered once";
}

// Back to a watchpoint: before the store that hit it, so that one step on shows the write.
TEST(Reverse, ContinueBackStopsBeforeTheWriteAWatchpointSaw) {
  Harness h;
  h.run_for(s(6));
  sim::host::gdb::Reverse rev(h.engine(), reply);
  std::uint32_t flag = h.symbol("flagTs");
  h.board().touchscreen.touch_for(72, 180, ms(150));  // the touch's debounce sets the flag, the screen clears it
  h.run_for(s(1));
  rev.stopped();
  std::uint8_t now = h.machine().read8(flag);
  h.engine().add_watchpoint(flag, 1, sim::Cpu::Watch::Write);
  std::optional<std::string> back = rev.handle("bc");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->rfind("T05 2 ", 0), 0u) << *back;
  std::uint8_t before = h.machine().read8(flag);
  h.engine().clear_breakpoints();
  h.board().cpu.step(1, sim::kNever);
  EXPECT_NE(h.machine().read8(flag), before) << "the instruction it stopped at writes the flag";
  EXPECT_EQ(h.machine().read8(flag), now) << "the last write before where it began";
}

// A fresh board, a fresh past: nothing before its start, and steps back within it.
TEST(Reverse, ARestartBeginsTheHistoryAgain) {
  Harness h;
  h.run_for(s(6));
  sim::host::gdb::Reverse rev(h.engine(), reply);
  h.run_for(s(1));
  rev.stopped();
  h.engine().restart();
  EXPECT_EQ(rev.handle("bs"), sim::host::gdb::Reverse::kHistoryBegins);
  h.board().cpu.step(5, sim::kNever);
  std::uint64_t at = h.board().cpu.instructions();
  ASSERT_TRUE(rev.handle("bs"));
  EXPECT_EQ(h.board().cpu.instructions(), at - 1);
}

TEST(Reverse, MonitorSnapshotSavesAndLoads) {
  Harness h;
  h.run_for(s(6));
  sim::host::gdb::Reverse rev(h.engine(), reply);
  std::filesystem::create_directories(TEST_OUTPUT_DIR);
  std::string file = std::string(TEST_OUTPUT_DIR) + "/reverse_monitor.snap";
  std::filesystem::remove(file);
  std::uint64_t at = h.board().cpu.instructions();
  sim::host::gdb::Reverse::Said said = rev.monitor_snapshot("save " + file);
  EXPECT_TRUE(said.ok);
  EXPECT_NE(said.text.find("written to"), std::string::npos) << said.text;
  h.run_for(s(1));
  said = rev.monitor_snapshot("load " + file);
  EXPECT_TRUE(said.ok);
  EXPECT_NE(said.text.find("the board is now at"), std::string::npos) << said.text;
  EXPECT_EQ(h.board().cpu.instructions(), at);
  said = rev.monitor_snapshot("load /nonexistent.snap");
  EXPECT_FALSE(said.ok);
  EXPECT_NE(said.text.find("cannot"), std::string::npos) << said.text;
  EXPECT_FALSE(rev.monitor_snapshot("keep it").ok);
}

}  // namespace
