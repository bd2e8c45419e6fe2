// The two CPU engines the build may have (Unicorn 2.1 with the host TLB, and
// the system's Unicorn) run the same scenario to the same instruction count,
// console output, picture and sound: the fast store path changes nothing.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "common/files.h"

namespace {

#ifdef SIM_PROGRAM_SYSTEM
using testfiles::slurp;

struct Outcome {
  int status;
  std::string console, summary, png, wav;
};

Outcome run(const std::string& program, const std::string& tag, const std::string& script) {
  std::string base = testfiles::scratch(TEST_OUTPUT_DIR, "engines_" + tag);
  testfiles::write_file(base + ".txt", script);
  testfiles::Outcome run = testfiles::run_command(program + " --headless --serial stdio --script " + base +
                                                  ".txt --screenshot " + base + ".png --audio-out " + base +
                                                  ".wav " FIRMWARE_ELF " 2>" + base + ".err </dev/null");
  Outcome r{run.status, run.output, {}, slurp(base + ".png"), slurp(base + ".wav")};
  std::smatch m;
  std::string err = slurp(base + ".err");
  if (std::regex_search(err, m, std::regex("virtual [0-9.]+ s, [0-9]+ instructions"))) r.summary = m.str();
  return r;
}
#endif

TEST(Engines, BothEnginesRunTheWatchAlike) {
#ifndef SIM_PROGRAM_SYSTEM
  GTEST_SKIP() << "this build has one CPU engine";
#else
  // Boot, the console, the stopwatch, then the countdown's alarm.
  const std::string script =
      "0s wait-text 19 32 2 \"12:00:0\" 20s\n+500ms uart \"1\"\n+1s touch 72 180\n+1s touch 160 195\n"
      "+2s touch 50 35\n+1s wait-text 19 32 2 \"12:00:\" 5s\n+500ms touch 160 180\n+0s wait-text 40 90 2 \"Hora:\" 8s\n+300ms key 15\n+400ms key 15\n"
      "+400ms key 5\n+400ms key 15\n+6s quit\n";
  Outcome fast = run(SIM_PROGRAM, "fast", script);
  Outcome on_system = run(SIM_PROGRAM_SYSTEM, "system", script);
  EXPECT_EQ(fast.status, 0);
  EXPECT_EQ(on_system.status, 0);
  ASSERT_FALSE(fast.summary.empty());
  EXPECT_EQ(fast.summary, on_system.summary) << "same virtual time and instruction count";
  EXPECT_EQ(fast.console, on_system.console);
  EXPECT_TRUE(fast.png == on_system.png) << "the same picture at the end";
  EXPECT_TRUE(fast.wav == on_system.wav) << "the same sound";
  EXPECT_GT(fast.wav.size(), 100000u) << "the alarm rang";
#endif
}

}  // namespace
