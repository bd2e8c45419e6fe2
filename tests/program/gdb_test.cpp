// The GDB remote as a developer uses it: Debian's gdb-multiarch in batch
// mode on the running program, a scripted touch opening the stopwatch.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "gdb_session.h"
#include "monitor/elf_image.h"

namespace {

using gdbtest::scratch;
using gdbtest::Sim;
using gdbtest::write_file;
using testfiles::instructions_in;
using testfiles::slurp;

// Opens the stopwatch at about 6.8 s; each later touch on its start zone
// sets flagTs once it is released and its debounce is over.
constexpr char kScript[] =
    "0s wait-text 19 32 2 \"12:00:0\" 30s\n"
    "+500ms touch 72 180\n"
    "+2s touch 160 195\n"
    "+1s touch 160 195\n"
    "+1s quit\n";

TEST(Gdb, BatchSessionBreaksStepsWatchesAndDetachesWithoutChangingTheRun) {
  ASSERT_EQ(std::system("command -v gdb-multiarch >/dev/null"), 0) << "gdb-multiarch (scripts/install-deps)";
  std::string script = write_file("script.txt", kScript);
  std::vector<std::string> common = {"--headless", "--serial", "stdio", "--script", script};

  std::vector<std::string> debugged = common;
  std::string vcd_debugged = scratch("debugged.vcd"), vcd_plain = scratch("plain.vcd");
  for (const std::string& a : {std::string("--vcd"), vcd_debugged, std::string("--gdb"), std::string("0"),
                               std::string("--gdb-wait"), std::string(FIRMWARE_ELF)})
    debugged.push_back(a);
  gdbtest::Debugged sim(debugged, "debugged");
  ASSERT_NE(sim.gdb_port, 0) << slurp(sim.err);
  std::string gdb = sim.batch({"break menuCrono", "continue", "print/x $pc", "print flagTs", "print volumen",
                               "stepi", "print/x $pc", "stepi", "stepi", "print/x $pc", "delete",
                               "watch flagTs", "continue", "continue", "bt 1", "monitor time", "delete", "detach"});
  int status = sim.wait();
  ASSERT_EQ(status, 0) << slurp(sim.err) << gdb;

  sim::ElfImage image = sim::ElfImage::load(FIRMWARE_ELF);
  auto crono = image.find("menuCrono");
  ASSERT_TRUE(crono.has_value());
  std::smatch m;
  ASSERT_TRUE(std::regex_search(gdb, m, std::regex("Breakpoint 1 at 0x([0-9a-f]+)"))) << gdb;
  std::uint32_t bp = static_cast<std::uint32_t>(std::stoul(m[1].str(), nullptr, 16));
  EXPECT_GE(bp, crono->address);
  EXPECT_LT(bp, crono->address + crono->size);
  EXPECT_NE(gdb.find("Breakpoint 1, menuCrono ()"), std::string::npos) << gdb;
  std::vector<std::uint32_t> pcs;
  std::regex pc_line(R"(\$[0-9]+ = 0x([0-9a-f]+))");
  for (auto it = std::sregex_iterator(gdb.begin(), gdb.end(), pc_line); it != std::sregex_iterator(); ++it)
    pcs.push_back(static_cast<std::uint32_t>(std::stoul((*it)[1].str(), nullptr, 16)));
  ASSERT_EQ(pcs.size(), 3u) << gdb;
  EXPECT_EQ(pcs[0], bp) << "the breakpoint stops before its instruction";
  EXPECT_EQ(pcs[1], bp + 4) << "one instruction on";
  EXPECT_NE(pcs[2], pcs[1]);
  // The touch that opened the screen has been taken; volumen is 32 from the start.
  EXPECT_TRUE(std::regex_search(gdb, std::regex(R"(\$[0-9]+ = 0 '\\000')"))) << gdb;
  EXPECT_TRUE(std::regex_search(gdb, std::regex(R"(\$[0-9]+ = 32 ' ')"))) << gdb;
  // The next touch's debounce sets the flag, then the screen takes the touch.
  EXPECT_TRUE(std::regex_search(gdb, std::regex("Old value = 0 '\\\\000'\\s+New value = 1 '\\\\001'"))) << gdb;
  EXPECT_TRUE(std::regex_search(gdb, std::regex("Old value = 1 '\\\\001'\\s+New value = 0 '\\\\000'"))) << gdb;
  // monitor time: where the screen took the second touch, some 7 to 9 s in.
  EXPECT_TRUE(std::regex_search(gdb, std::regex("virtual time [78]\\.[0-9]+ s, [0-9]+ instructions"))) << gdb;
  EXPECT_NE(gdb.find("[Inferior 1 (Remote target) detached]"), std::string::npos) << gdb;

  // The same run without a debugger.
  std::vector<std::string> plain = common;
  for (const std::string& a : {std::string("--vcd"), vcd_plain, std::string(FIRMWARE_ELF)}) plain.push_back(a);
  Sim alone(plain, "plain");
  ASSERT_EQ(alone.wait(), 0) << slurp(alone.err);
  std::string with_gdb = slurp(sim.err), without = slurp(alone.err);
  EXPECT_EQ(instructions_in(with_gdb), instructions_in(without)) << with_gdb << without;
  EXPECT_NE(instructions_in(without), "");
  EXPECT_EQ(slurp(sim.out), slurp(alone.out)) << "the console output";
  EXPECT_NE(slurp(alone.out).find("Pasos por minuto"), std::string::npos);
  // Every pin and line at the same nanosecond.
  std::string trace = slurp(vcd_plain);
  EXPECT_GT(trace.size(), 10000u);
  EXPECT_TRUE(slurp(vcd_debugged) == trace) << "the value-change dumps differ";
}

}  // namespace

// A breakpoint hit and left set, steps and a watchpoint change nothing:
// every wait of the script matches at the same virtual time and the run
// ends at the same instruction, as without a debugger, though the stops land
// inside translated blocks, the waits look at the board only when it
// changes and a settled picture is a repeated frame.
TEST(Gdb, ABreakpointHitAndLeftSetChangesNothing) {
  ASSERT_EQ(std::system("command -v gdb-multiarch >/dev/null"), 0) << "gdb-multiarch (scripts/install-deps)";
  std::string script = write_file("left_set.txt",
                                  "0s wait-text 19 32 2 \"12:00:0\" 30s\n"
                                  "+0s wait-led left on 3s\n"
                                  "+500ms touch 72 180\n"
                                  "+100ms wait-settled 2s\n"
                                  "+0s screenshot " + scratch("left_set.png") + "\n"
                                  "+300ms touch 160 195\n"
                                  "+0s wait-settled 90 70 150 40 2s\n"
                                  "+200ms quit\n");
  auto args = [&](const std::string& name, bool gdb) {
    std::vector<std::string> a = {"--headless", "--serial", "none", "--script", script, "--script-log",
                                  scratch(name + ".log")};
    if (gdb) a.insert(a.end(), {"--gdb", "0", "--gdb-wait"});
    a.push_back(FIRMWARE_ELF);
    return a;
  };
  gdbtest::Debugged sim(args("left_set_gdb", true), "left_set_gdb");
  ASSERT_NE(sim.gdb_port, 0) << slurp(sim.err);
  std::string gdb = sim.batch({"break isr_ts", "continue", "stepi", "stepi", "continue", "watch flagTs", "continue",
                               "delete", "continue"});
  ASSERT_EQ(sim.wait(), 0) << slurp(sim.err) << gdb;
  EXPECT_NE(gdb.find("Breakpoint 1, isr_ts ()"), std::string::npos) << gdb;
  EXPECT_TRUE(std::regex_search(gdb, std::regex("Hardware watchpoint 2: flagTs\\s+Old value = .*\\s+New value = ")))
      << gdb;
  std::string picture = slurp(scratch("left_set.png"));

  Sim alone(args("left_set_plain", false), "left_set_plain");
  ASSERT_EQ(alone.wait(), 0) << slurp(alone.err);
  std::string matches = slurp(scratch("left_set_plain.log"));
  EXPECT_EQ(std::count(matches.begin(), matches.end(), '\n'), 4) << matches;
  EXPECT_EQ(slurp(scratch("left_set_gdb.log")), matches) << "every wait matches at the same time";
  EXPECT_EQ(instructions_in(slurp(sim.err)), instructions_in(slurp(alone.err)));
  EXPECT_NE(instructions_in(slurp(alone.err)), "");
  EXPECT_TRUE(slurp(scratch("left_set.png")) == picture) << "the same picture";
}
