// The GDB remote as a developer uses it: Debian's gdb-multiarch in batch
// mode on the running program, a scripted touch opening the stopwatch.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/files.h"
#include "monitor/elf_image.h"

namespace {

using testfiles::instructions_in;
using testfiles::slurp;

std::string scratch(const std::string& name) { return testfiles::scratch(TEST_OUTPUT_DIR, "gdb_" + name); }

std::string write_file(const std::string& name, const std::string& text) {
  return testfiles::write_file(scratch(name), text);
}

// The simulator in the background, its output in files.
struct Sim {
  pid_t pid = -1;
  std::string out, err;
  Sim(const std::vector<std::string>& args, const std::string& name)
      : out(scratch(name + ".out")), err(scratch(name + ".err")) {
    // Emptied before the start, so that nothing of an earlier run is read.
    std::ofstream(out, std::ios::trunc);
    std::ofstream(err, std::ios::trunc);
    pid = fork();
    if (pid == 0) {
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int in = open("/dev/null", O_RDONLY);
      dup2(o, 1);
      dup2(e, 2);
      dup2(in, 0);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(SIM_PROGRAM));
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(SIM_PROGRAM, argv.data());
      _exit(127);
    }
  }
  // The port it printed, or 0 after a few seconds of wall time without one.
  int port() const {
    std::regex re("gdb: listening on 127\\.0\\.0\\.1:([0-9]+)");
    for (int i = 0; i < 500; ++i) {
      std::smatch m;
      std::string e = slurp(err);
      if (std::regex_search(e, m, re)) return std::stoi(m[1].str());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
  }
  int wait() {
    int st = 0;
    for (int i = 0; i < 3000; ++i) {
      if (waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
    return -1;
  }
};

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
  Sim sim(debugged, "debugged");
  int port = sim.port();
  ASSERT_NE(port, 0) << slurp(sim.err);
  std::string commands = write_file("commands.gdb",
                                    "set pagination off\n"
                                    "set confirm off\n"
                                    "target remote :" + std::to_string(port) + "\n"
                                    "break menuCrono\n"
                                    "continue\n"
                                    "print/x $pc\n"
                                    "print flagTs\n"
                                    "print volumen\n"
                                    "stepi\n"
                                    "print/x $pc\n"
                                    "stepi\n"
                                    "stepi\n"
                                    "print/x $pc\n"
                                    "delete\n"
                                    "watch flagTs\n"
                                    "continue\n"
                                    "continue\n"
                                    "bt 1\n"
                                    "monitor time\n"
                                    "delete\n"
                                    "detach\n");
  std::string gdb = testfiles::run_command("timeout 60 gdb-multiarch -batch -nx -x " + commands + " " + FIRMWARE_ELF +
                                             " 2>&1 </dev/null").output;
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
