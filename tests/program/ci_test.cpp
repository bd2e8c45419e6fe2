// The program as a CI job runs it: an exit status of its own for each way a
// run can go wrong, failure lines with their virtual times in the log and
// the script log, and a JUnit report of every check.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

#include "common/files.h"
#include "host/media/png.h"

namespace {

using testfiles::Outcome;
using testfiles::slurp;

std::string scratch(const std::string& name) { return testfiles::scratch(TEST_OUTPUT_DIR, "ci_" + name); }

std::string write_file(const std::string& name, const std::string& text) {
  return testfiles::write_file(scratch(name), text);
}

// stdout and stderr together, the console off unless `args` says otherwise.
Outcome run(const std::string& args) {
  return testfiles::run_command(std::string(SIM_PROGRAM) + " --headless --serial none " + args + " " +
                                FIRMWARE_ELF + " 2>&1 </dev/null");
}

constexpr char kBoot[] = "0s wait-uart \"Pasos por minuto: 60\" 20s\n";

TEST(ExitStatus, EachWayARunGoesWrongHasItsOwn) {
  struct Case {
    const char* what;
    std::string script, args;
    int status;
    const char* says;
  } cases[] = {
      {"a normal end", std::string(kBoot) + "+1ms quit\n", "", 0, "virtual "},
      {"a failed check", std::string(kBoot) + "+0s expect-uart \"never\"\n+1ms quit\n", "", 1,
       "ci_t.txt:2: expect-uart \"never\" failed at "},
      {"a line still waiting at the end", std::string(kBoot) + "+0s wait-uart \"never\" 30s\n+1ms quit\n",
       "--run-for 7s", 4, "ci_t.txt:2: wait-uart \"never\" 30s was still waiting when the run ended at 7.0"},
      {"lines not reached", "0s wait-text 19 32 2 \"12:00:0\" 30s\n+0s expect-led left on\n+1s quit\n",
       "--run-for 3s", 4, "ci_t.txt:2: expect-led left on was pending when the run ended at 3.0"},
      {"the console shows what it must not", std::string(kBoot) + "+1s quit\n",
       "--fail-uart \"Latidos por minuto: 60\"", 1, "script: --fail-uart \"Latidos por minuto: 60\" failed at "},
      {"a wall-clock limit", std::string(kBoot) + "+60s quit\n", "--speed 1 --timeout-wall 300ms", 7,
       "s3cev40-sim: --timeout-wall 300ms ran out at virtual 0."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string script = write_file("t.txt", c.script);
    Outcome r = run("--script " + script + " " + c.args);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
  }
}

// A line at an absolute time that a wait before it let pass runs late: a failure of its own.
TEST(ExitStatus, ALineThatAWaitMadeLateFails) {
  std::string script = write_file("late.txt", std::string(kBoot) + "3s expect-uart \"Pasos\"\n+1ms quit\n");
  Outcome r = run("--script " + script);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_TRUE(std::regex_search(r.output, std::regex("late.txt:2: expect-uart \"Pasos\" failed at [0-9.]+s: due at "
                                                     "3.000000000s, but the line before it ended at [0-9.]+s")))
      << r.output;
}

// With --script-log, the log holds the failures next to the matches, in their order.
TEST(ExitStatus, TheScriptLogHoldsFailuresWithTheMatches) {
  std::string script = write_file("log.txt", std::string(kBoot) + "+0s expect-uart \"never\"\n+1ms quit\n");
  std::string log = scratch("log.log");
  Outcome r = run("--script " + script + " --script-log " + log);
  EXPECT_EQ(r.status, 1) << r.output;
  std::string logged = slurp(log);
  EXPECT_TRUE(std::regex_search(logged, std::regex("^script: [^\n]*log.txt:1: wait-uart \"Pasos por minuto: 60\" "
                                                   "matched at [0-9.]+s\nscript: [^\n]*log.txt:2: expect-uart \"never\" "
                                                   "failed at [0-9.]+s: the output does not contain \"never\"\n$")))
      << logged;
}

// One test case per checking line, with its virtual time and message, and one for the run itself.
TEST(Junit, OneCasePerCheckWithItsTimeAndMessage) {
  std::string script = write_file("junit.txt", std::string(kBoot) +
                                                   "+0s uart \"1\"\n"
                                                   "+0s wait-uart \"Latidos por minuto: 61\" 1s\n"
                                                   "+0s expect-led right on\n"
                                                   "+0s expect-uart \"<&>\"\n"
                                                   "+0s wait-uart \"never\" 5s\n"
                                                   "+0s expect-uart \"Pasos\"\n"
                                                   "+1s quit\n");
  std::string report = scratch("junit.xml");
  std::filesystem::remove(report);
  Outcome r = run("--script " + script + " --junit " + report + " --run-for 30s");
  EXPECT_EQ(r.status, 1) << r.output;
  std::string x = slurp(report);
  EXPECT_EQ(x.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n  <testsuite name=\"ci_junit.txt\" "
                    "tests=\"7\" failures=\"3\" errors=\"0\" skipped=\"1\" time=\"",
                    0),
            0u)
      << x;
  auto has = [&](const std::string& pattern) {
    EXPECT_TRUE(std::regex_search(x, std::regex(pattern))) << pattern << "\n" << x;
  };
  has("<testcase name=\"1: wait-uart &quot;Pasos por minuto: 60&quot; 20s\" classname=\"ci_junit.txt\" file=\"[^\"]*"
      "junit.txt\" line=\"1\" time=\"[1-9][0-9.]*\"/>");
  has("<testcase name=\"3: wait-uart &quot;Latidos por minuto: 61&quot; 1s\" [^>]* line=\"3\" time=\"0\\.[0-9]+\"/>");
  has("<testcase name=\"4: expect-led right on\" [^>]*>\n      <failure message=\"[^\"]*junit.txt:4: expect-led right "
      "on failed at [0-9.]+s: the right LED is off\" type=\"expect-led\">");
  has("<failure message=\"[^\"]*junit.txt:5: expect-uart &quot;&lt;&amp;&gt;&quot; failed at [0-9.]+s: the output "
      "does not contain &quot;&lt;&amp;&gt;&quot;\" type=\"expect-uart\">");
  has("<testcase name=\"6: wait-uart &quot;never&quot; 5s\" [^>]* time=\"5\\.0+[0-9]\">\n      <failure message=\"[^\"]*"
      "junit.txt:6: wait-uart &quot;never&quot; 5s failed at [0-9.]+s: timed out after 5\\.0+s\" type=\"wait-uart\">");
  has("<testcase name=\"7: expect-uart &quot;Pasos&quot;\" [^>]*>\n      <skipped message=\"not carried out: the run "
      "ended before it\"/>");
  has("<testcase name=\"run\" classname=\"ci_junit.txt\" time=\"[0-9.]+\"/>\n  </testsuite>\n</testsuites>\n$");
  EXPECT_FALSE(std::filesystem::exists(report + ".tmp"));
}

// Any run makes a report: without a script, the run is the one case.
TEST(Junit, ARunWithoutAScriptIsOneCase) {
  std::string report = scratch("bare.xml");
  Outcome r = run("--run-for 1s --junit " + report);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(slurp(report).find("<testsuite name=\"run\" tests=\"1\" failures=\"0\""), std::string::npos)
      << slurp(report);
  Outcome bad = run("--run-for 1s --junit /no/such/dir/r.xml");
  EXPECT_EQ(bad.status, 2) << bad.output;
  EXPECT_NE(bad.output.find("--junit: /no/such/dir/r.xml"), std::string::npos) << bad.output;
}

// The README's example of a settled picture, as it stands there (but for the
// reference picture it compares with), shoots the stopwatch, not the main
// screen the touch found: the "Ajustes" box is gone from it.
TEST(Readme, TheSettledPictureExampleShootsTheStopwatch) {
  std::string readme = slurp(std::filesystem::path(TEST_SOURCE_DIR).parent_path() / "README.md");
  std::size_t open = readme.find("opens the stopwatch");
  ASSERT_NE(open, std::string::npos);
  std::size_t begin = readme.rfind("```\n", open) + 4, end = readme.find("```", open);
  std::istringstream lines(readme.substr(begin, end - begin));
  std::string script, shot = scratch("stopwatch.png");
  for (std::string l; std::getline(lines, l);) {
    if (l.find("expect-screen") != std::string::npos) continue;
    std::size_t at = l.find("stopwatch.png");
    if (at != std::string::npos) l.replace(at, 13, shot);
    script += l + "\n";
  }
  std::filesystem::remove(shot);
  Outcome r = run("--script " + write_file("readme.txt", script));
  ASSERT_EQ(r.status, 0) << r.output << script;
  sim::host::GreyPicture pic;
  ASSERT_TRUE(sim::host::read_png(shot, pic));
  int ink = 0;
  for (int y = 30; y < 70; ++y)
    for (int x = 170; x < 300; ++x) ink += pic.grey[static_cast<std::size_t>(y * pic.width + x)] != 255;
  EXPECT_EQ(ink, 0) << "the main screen's \"Ajustes\" box is still there";
}

}  // namespace
