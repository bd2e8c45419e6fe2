// The GDB remote with Debian's gdb-multiarch, batch and machine interface,
// on what a developer debugs: breakpoints on every function, steps, faults
// of the firmware, watchpoints on what DMA fills, `load` and restarts, and
// a second debugger that finds the board taken.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "gdb_session.h"
#include "host/gdb/server.h"
#include "host/gdb/target.h"
#include "monitor/elf_image.h"

namespace {

using gdbtest::Debugged;
using gdbtest::Sim;
using testfiles::slurp;

std::vector<std::string> halted_board(const std::vector<std::string>& more = {}) {
  std::vector<std::string> a = {"--headless", "--serial", "none", "--gdb", "0", "--gdb-wait", "--run-for", "60s"};
  a.insert(a.end(), more.begin(), more.end());
  a.push_back(FIRMWARE_ELF);
  return a;
}

std::uint32_t address_of(const std::string& symbol) {
  static const sim::ElfImage image = sim::ElfImage::load(FIRMWARE_ELF);
  auto s = image.find(symbol);
  return s ? s->address : 0;
}

// While one debugger is in session, another (here gdb's machine interface)
// is told why it cannot have the board; the first one goes on as before.
TEST(GdbDebugging, ASecondDebuggerIsToldTheBoardIsTakenAndTheFirstGoesOn) {
  Debugged sim(halted_board(), "second");
  ASSERT_NE(sim.gdb_port, 0) << slurp(sim.err);
  gdbtest::Client first(sim.gdb_port);
  ASSERT_TRUE(first.ok());
  std::optional<std::string> stop = first.ask("?");
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(stop->substr(0, 3), "T05");
  std::string mi = sim.mi({});  // it only tries to connect
  EXPECT_TRUE(std::regex_search(mi, std::regex(std::string("\\^error,msg=\"[^\"]*") + sim::host::gdb::Server::kBusy)))
      << mi;
  std::optional<std::string> regs = first.ask("g");
  ASSERT_TRUE(regs.has_value()) << "the first session is intact";
  EXPECT_EQ(regs->size(), 8u * static_cast<std::size_t>(sim::host::gdb::Target::register_count()));
  EXPECT_EQ(first.ask("D"), "OK");
}

// `load` writes an image through the debugger; a restart brings a fresh
// board up with it in place. The image is loaded once more 512 KB higher,
// where the board's own start-up puts nothing.
TEST(GdbDebugging, LoadThenRestartKeepsWhatWasLoaded) {
  Debugged sim(halted_board(), "load");
  ASSERT_NE(sim.gdb_port, 0) << slurp(sim.err);
  std::string out = sim.batch({"load " FIRMWARE_ELF " 0x80000", "monitor restart", "maintenance flush register-cache",
                               "x/2xw 0x0c100000", "x/2xw 0x0c180000", "kill"});
  std::smatch low, high;
  ASSERT_TRUE(std::regex_search(out, low, std::regex(R"(0xc100000 <main\(\)>:\s+(0x[0-9a-f]+)\s+(0x[0-9a-f]+))")))
      << out;
  ASSERT_TRUE(std::regex_search(out, high, std::regex(R"(0xc180000:\s+(0x[0-9a-f]+)\s+(0x[0-9a-f]+))"))) << out;
  EXPECT_EQ(high[1].str(), low[1].str()) << out;
  EXPECT_EQ(high[2].str(), low[2].str()) << out;
  EXPECT_NE(high[1].str(), "0x00000000");
  EXPECT_NE(out.find("board restarted"), std::string::npos) << out;
  EXPECT_NE(out.find("[Inferior 1 (Remote target) killed]"), std::string::npos) << out;
  EXPECT_EQ(sim.wait(), 0) << slurp(sim.err);
}

// An instruction patched into rtc_init, which start-up calls: the debugger
// stops there with the signal of the fault, before the core takes the
// exception; the registers and the stack are the program's at the faulting
// instruction. Continued, the exception goes to the firmware's fatal trap,
// which stops the debugger again once its message is out.
TEST(GdbDebugging, AFaultOfTheFirmwareStopsTheDebuggerAtTheFaultingInstruction) {
  struct Case {
    const char* name;
    std::uint32_t patch_at;            // from rtc_init: after its push, the stack is as its unwind tables say
    std::vector<std::uint32_t> words;  // written there
    const char* signal;
    std::uint32_t at;  // the faulting instruction, from rtc_init
    const char* note;
    const char* trap;  // the fatal trap the firmware then runs into
    const char* taken;  // the exception that led there
  } cases[] = {
      {"undefined instruction", 0, {0xe7f000f0}, "SIGILL, Illegal instruction", 0, "undefined instruction at 0x%08x",
       "isr_UNDEF_dummy", "undefined instruction taken at 0x%08x"},
      // mov r3,#0x10; ldr r0,[r3]
      {"data abort", 4, {0xe3a03010, 0xe5930000}, "SIGSEGV, Segmentation fault", 8,
       "data abort: read of 0x00000010, which no memory or register answers, at 0x%08x", "isr_DABORT_dummy",
       "data abort taken at 0x%08x"},
      // mov pc,#0x20
      {"prefetch abort", 0, {0xe3a0f020}, "SIGSEGV, Segmentation fault", 0,
       "prefetch abort: no memory to run at 0x00000020", "isr_PABORT_dummy", "prefetch abort taken at 0x00000020"},
  };
  std::uint32_t fn = address_of("rtc_init");
  ASSERT_NE(fn, 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Debugged sim(halted_board(), "fault");
    ASSERT_NE(sim.gdb_port, 0) << slurp(sim.err);
    std::vector<std::string> commands;
    for (std::size_t i = 0; i < c.words.size(); ++i)
      commands.push_back("set {int}(" + std::to_string(fn + c.patch_at + 4 * i) + ") = " + std::to_string(c.words[i]));
    commands.insert(commands.end(), {"continue", "print/x $cpsr & 0x1f", "bt 2", "continue", "kill"});
    std::string out = sim.batch(commands);
    EXPECT_NE(out.find(std::string("Program received signal ") + c.signal), std::string::npos) << out;
    char note[120];
    std::snprintf(note, sizeof note, c.note, fn + c.at);
    EXPECT_NE(out.find(note), std::string::npos) << out;
    bool prefetch = c.words.size() == 1 && c.words[0] == 0xe3a0f020;
    if (!prefetch) {
      EXPECT_TRUE(std::regex_search(out, std::regex(R"(#0  (0x[0-9a-f]+ in )?rtc_init \(\) at)"))) << out;
      EXPECT_NE(out.find("in main ()"), std::string::npos) << "the caller on the stack\n" << out;
    }
    EXPECT_NE(out.find("= 0x13"), std::string::npos) << "still in SVC mode: the exception not taken\n" << out;
    std::snprintf(note, sizeof note, c.taken, fn + c.at);
    EXPECT_NE(out.find(std::string("the firmware is in a fatal trap: *** ERROR FATAL: ejecutando ") + c.trap),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(note), std::string::npos) << out;
    EXPECT_NE(out.find("Program received signal SIGABRT"), std::string::npos) << out;
  }
}

// The recorder's short slot is filled by DMA from the codec: a watchpoint
// on its first word stops the board when the first sample lands there,
// while the core only polls the transfer's status.
TEST(GdbDebugging, AWatchpointSeesWhatDmaWrites) {
  std::string script = gdbtest::write_file("dma.txt",
                                           "0s wait-text 19 32 2 \"12:00:0\" 30s\n"
                                           "+500ms touch 252 180\n"  // G: the recorder
                                           "+2s button left\n"       // record the short slot
                                           "+30s quit\n");
  Debugged sim(halted_board({"--script", script}), "dma");
  ASSERT_NE(sim.gdb_port, 0) << slurp(sim.err);
  std::string out = sim.batch({"break iis_rec", "continue", "delete", "set {int}0x0c500000 = 0x12345678",
                               "watch *(int*)0x0c500000", "continue", "delete", "kill"});
  EXPECT_NE(out.find("Breakpoint 1, iis_rec"), std::string::npos) << out;
  EXPECT_TRUE(std::regex_search(out, std::regex(R"(Old value = 305419896\s+New value = 0)"))) << out;
  EXPECT_TRUE(std::regex_search(out, std::regex(R"(New value = 0\s+\S+ in iis_status \(\))"))) << out;
}

// An IDE's session through the machine interface: a breakpoint on every
// function (gdb's `rbreak .`), then continuing and stepping, each answered.
TEST(GdbDebugging, MachineInterfaceWithBreakpointsOnEveryFunctionContinuesAndSteps) {
  Debugged sim(halted_board(), "mi");
  ASSERT_NE(sim.gdb_port, 0) << slurp(sim.err);
  constexpr int kSteps = 20;
  std::vector<std::string> commands = {"-interpreter-exec console \"rbreak .\"", "-exec-continue", "-exec-continue"};
  commands.insert(commands.end(), kSteps, "-exec-step-instruction");
  commands.insert(commands.end(), {"-exec-continue", "-break-delete", "-target-detach"});
  std::string mi = sim.mi(commands);
  std::size_t breakpoints = 0, hits = 0, stepped = 0;
  for (std::size_t at = 0; (at = mi.find("=breakpoint-created", at)) != std::string::npos; ++at) ++breakpoints;
  for (std::size_t at = 0; (at = mi.find("*stopped,reason=\"breakpoint-hit\"", at)) != std::string::npos; ++at) ++hits;
  for (std::size_t at = 0; (at = mi.find("*stopped,reason=\"end-stepping-range\"", at)) != std::string::npos; ++at)
    ++stepped;
  EXPECT_GT(breakpoints, 200u) << mi.substr(0, 3000);
  EXPECT_EQ(hits, 3u) << mi.substr(mi.size() > 4000 ? mi.size() - 4000 : 0);
  EXPECT_EQ(stepped, static_cast<std::size_t>(kSteps));
  EXPECT_EQ(mi.find("^error"), std::string::npos) << mi.substr(mi.find("^error"), 400);
  EXPECT_NE(mi.find("^exit"), std::string::npos);
}

}  // namespace

namespace {

// The stops at a fault and at the fatal trap after it change nothing of the
// run: it ends at the same instruction with the same console output as the
// run without a debugger (the same undefined instruction preloaded).
TEST(GdbDebugging, StoppingAtAFaultAndItsTrapChangesNothingInTheRun) {
  std::uint32_t fn = address_of("rtc_init");
  ASSERT_NE(fn, 0u);
  const char udf[] = {'\xf0', '\x00', '\xf0', '\xe7'};
  std::string patch = gdbtest::write_file("udf.bin", std::string(udf, sizeof udf));
  char at[16];
  std::snprintf(at, sizeof at, "0x%08x", fn);
  std::vector<std::string> common = {"--headless", "--serial", "stdio", "--run-for", "8s",
                                     "--preload", patch + "@" + at};
  std::vector<std::string> debugged = common, plain = common;
  for (const char* a : {"--gdb", "0", "--gdb-wait"}) debugged.push_back(a);
  debugged.push_back(FIRMWARE_ELF);
  plain.push_back(FIRMWARE_ELF);
  Debugged sim(debugged, "fault_run");
  ASSERT_NE(sim.gdb_port, 0) << slurp(sim.err);
  std::string out = sim.batch({"continue", "continue", "bt 1", "detach"});
  EXPECT_NE(out.find("SIGILL"), std::string::npos) << out;
  EXPECT_NE(out.find("SIGABRT"), std::string::npos) << out;
  sim.wait();
  Sim alone(plain, "fault_plain");
  alone.wait();
  std::string with_gdb = slurp(sim.err), without = slurp(alone.err);
  EXPECT_NE(testfiles::instructions_in(without), "");
  EXPECT_EQ(testfiles::instructions_in(with_gdb), testfiles::instructions_in(without)) << with_gdb << without;
  EXPECT_EQ(slurp(sim.out), slurp(alone.out));
  EXPECT_NE(slurp(alone.out).find("*** ERROR FATAL: ejecutando isr_UNDEF_dummy"), std::string::npos);
  // The core's report of the fault, with its time.
  std::smatch a, b;
  std::regex report(R"(\[[0-9.]+s pc=0x[0-9a-f]+\] cpu: guest error: undefined instruction[^\n]*)");
  ASSERT_TRUE(std::regex_search(without, b, report)) << without;
  ASSERT_TRUE(std::regex_search(with_gdb, a, report)) << with_gdb;
  EXPECT_EQ(a.str(), b.str());
}

}  // namespace
