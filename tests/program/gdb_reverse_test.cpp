// Reverse execution with Debian's gdb-multiarch on the running program:
// after three stepi, reverse-stepi is back at the second's PC and registers;
// reverse-continue stops at a breakpoint passed earlier, and at the start of
// history gdb says so; reverse-next, reverse-step and reverse-finish, which
// gdb builds on those, land where the forward steps came from (lines of one
// function here: -O2's tail calls leave no frame to step back into), and at
// the caller; monitor snapshot saves and loads the board.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "gdb_session.h"

namespace {

using gdbtest::Debugged;
using testfiles::slurp;

// The stopwatch opens at about 6.8 s: menuCrono is entered once.
constexpr char kScript[] = "0s wait-text 19 32 2 \"12:00:0\" 30s\n+500ms touch 72 180\n+3s quit\n";

std::vector<std::string> board(const std::string& script) {
  return {"--headless", "--serial", "none", "--script", script, "--gdb", "0", "--gdb-wait", FIRMWARE_ELF};
}

// Every "$N = 0x..." gdb printed, in order.
std::vector<std::string> printed(const std::string& out) {
  std::vector<std::string> v;
  std::regex re(R"(\$[0-9]+ = (0x[0-9a-f]+))");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), re); it != std::sregex_iterator(); ++it)
    v.push_back((*it)[1].str());
  return v;
}

// The block `info registers` printed after the line `marker`.
std::string registers_after(const std::string& out, const std::string& marker) {
  std::size_t at = out.find(marker);
  if (at == std::string::npos) return "";
  std::size_t from = out.find("r0 ", at), to = out.find("cpsr", at);
  return from == std::string::npos || to == std::string::npos ? "" : out.substr(from, out.find('\n', to) - from);
}

TEST(GdbReverse, StepiBackAndContinueBackToABreakpointPassed) {
  ASSERT_EQ(std::system("command -v gdb-multiarch >/dev/null"), 0) << "gdb-multiarch (scripts/install-deps)";
  Debugged sim(board(gdbtest::write_file("reverse.txt", kScript)), "reverse");
  ASSERT_NE(sim.gdb_port, 0) << slurp(sim.err);
  std::string snap = gdbtest::scratch("reverse.snap");
  std::string out = sim.batch({"break menuCrono", "continue", "print/x $pc", "stepi", "stepi",
                               "echo --- second\\n", "info registers", "stepi", "reverse-stepi",
                               "echo --- back\\n", "info registers", "print/x $pc",
                               "stepi 300",  // past it
                               "reverse-continue", "print/x $pc", "reverse-continue",
                               "monitor snapshot save " + snap, "monitor snapshot load " + snap,
                               "monitor snapshot load /nonexistent.snap", "detach"});
  sim.wait();
  std::vector<std::string> pcs = printed(out);
  ASSERT_EQ(pcs.size(), 3u) << out;
  std::string second = registers_after(out, "--- second"), back = registers_after(out, "--- back");
  ASSERT_FALSE(second.empty()) << out;
  EXPECT_EQ(back, second) << "reverse-stepi: the registers after the second stepi\n" << out;
  EXPECT_EQ(pcs[2], pcs[0]) << "reverse-continue: back at the breakpoint passed at the start\n" << out;
  EXPECT_NE(out.find("No more reverse-execution history."), std::string::npos) << out;
  EXPECT_NE(out.find("written to"), std::string::npos) << out;
  EXPECT_NE(out.find("the board is now at"), std::string::npos) << out;
  EXPECT_NE(out.find("/nonexistent.snap: cannot"), std::string::npos) << out;
}

// gdb's own reverse commands, built on bs and bc: each lands where the forward one started.
TEST(GdbReverse, ReverseNextStepAndFinishComeBackWhereTheyCameFrom) {
  Debugged sim(board(gdbtest::write_file("reverse_lines.txt", kScript)), "reverse_lines");
  ASSERT_NE(sim.gdb_port, 0) << slurp(sim.err);
  std::string out = sim.batch({"break menuCrono", "continue", "delete", "next", "print/x $pc", "next",
                               "reverse-next", "print/x $pc", "next", "reverse-step", "print/x $pc",
                               "reverse-finish", "echo --- caller\\n", "info line *$pc", "detach"});
  sim.wait();
  std::vector<std::string> v = printed(out);
  ASSERT_EQ(v.size(), 3u) << out;
  EXPECT_EQ(v[1], v[0]) << "reverse-next\n" << out;
  EXPECT_EQ(v[2], v[0]) << "reverse-step\n" << out;
  std::size_t caller = out.find("--- caller");
  ASSERT_NE(caller, std::string::npos) << out;
  EXPECT_NE(out.find("pantallaPrincipal.cpp", caller), std::string::npos) << "reverse-finish: back in the screen that called it\n"
                                                                           << out;
}

}  // namespace
