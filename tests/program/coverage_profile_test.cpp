// --coverage and --profile after a run through the stopwatch: the tracefile
// has the stopwatch's lines with hits, genhtml renders it and lcov merges it
// with another run's; the folded stacks name menuCrono under main, and
// their cycles add up to the run's instructions times the cycle model's.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

#include "common/files.h"

namespace {

using testfiles::instructions_in;
using testfiles::Outcome;

// The firmware is not added here, so each caller names its image in `args`; one test passes a
// stripped copy.
Outcome run(const std::string& args) {
  return testfiles::run_command(std::string(SIM_PROGRAM) + " --headless --serial none " + args + " 2>&1 </dev/null");
}

std::string scratch(const std::string& name) { return testfiles::scratch(TEST_OUTPUT_DIR, "firmware_traces_" + name); }

// Main screen "C" (72,180) opens the stopwatch; start (160,195), lap (120,195), stop (195,195), back (50,35).
constexpr const char* kStopwatch =
    "0s wait-text 19 32 2 \"12:00:0\" 20s\n+0s touch 72 180\n+1s touch 160 195\n+3s touch 120 195\n"
    "+1s touch 195 195\n+1s touch 50 35\n+2s quit\n";

// The lcov record of the file whose path ends with `file`.
std::string record_of(const std::string& info, const std::string& file) {
  // The newline ties the match to the end of a path line. The result starts at the file name, not
  // at the start of the record, and is empty when the file is not listed.
  std::size_t at = info.find(file + "\n");
  if (at == std::string::npos) return "";
  return info.substr(at, info.find("end_of_record", at) - at);
}

// Counts lines that ran, not how often they ran: "DA:12,0" adds nothing and "DA:13,4" adds one.
// "FNDA:1,menuCrono" does not match, because the comma is followed by a name and not by a number.
std::size_t lines_hit(const std::string& record) {
  std::size_t n = 0;
  std::regex da("DA:[0-9]+,([0-9]+)");
  for (auto it = std::sregex_iterator(record.begin(), record.end(), da); it != std::sregex_iterator(); ++it)
    n += (*it)[1] != "0";
  return n;
}

// Runs the stopwatch script once for the whole suite and shares its outcome, together with the
// tracefile and folded stacks it wrote, which the tests find again by their scratch names. The
// setup itself asserts nothing, so a test that relies on the run's success checks the status
// first.
class FirmwareTraces : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string script = testfiles::write_file(scratch("stopwatch.txt"), kStopwatch);
    stopwatch_ = new Outcome(run("--script " + script + " --coverage " + scratch("stopwatch.info") + " --profile " +
                                 scratch("stopwatch.folded") + " " FIRMWARE_ELF));
  }
  static void TearDownTestSuite() { delete stopwatch_; }
  static Outcome* stopwatch_;
};
Outcome* FirmwareTraces::stopwatch_ = nullptr;

TEST_F(FirmwareTraces, CoverageHasTheStopwatchLinesAndGenhtmlRendersIt) {
  ASSERT_EQ(stopwatch_->status, 0) << stopwatch_->output;
  std::string info = testfiles::slurp(scratch("stopwatch.info"));
  std::string crono = record_of(info, "firmware/crono.cpp");
  ASSERT_FALSE(crono.empty()) << info.substr(0, 2000);
  EXPECT_GT(lines_hit(crono), 20u) << crono;
  // The script opens the stopwatch once, so its function must have been entered exactly once.
  EXPECT_NE(crono.find("FNDA:1,menuCrono"), std::string::npos) << crono;
  EXPECT_NE(crono.find("\nLF:"), std::string::npos);
  // The countdown was never opened: its file is there, without hits.
  std::string countdown = record_of(info, "firmware/cuentaAtras.cpp");
  // An empty record would also count as zero hits, so the file must be found before its count
  // means anything.
  ASSERT_FALSE(countdown.empty());
  EXPECT_EQ(lines_hit(countdown), 0u) << countdown;

  std::string html = scratch("html");
  // Clears pages left by an earlier run, so that the index found below comes from this genhtml
  // call.
  std::filesystem::remove_all(html);
  Outcome g = testfiles::run_command("genhtml -q -o " + html + " " + scratch("stopwatch.info") + " 2>&1");
  EXPECT_EQ(g.status, 0) << g.output;
  EXPECT_TRUE(std::filesystem::exists(html + "/index.html"));
}

TEST_F(FirmwareTraces, LcovMergesTwoRuns) {
  std::string idle = scratch("idle.info"), merged = scratch("merged.info");
  // With no script nothing touches the screen, so the stopwatch stays closed and its lines get no
  // hits.
  ASSERT_EQ(run("--run-for 8s --coverage " + idle + " " FIRMWARE_ELF).status, 0);
  EXPECT_EQ(lines_hit(record_of(testfiles::slurp(idle), "firmware/crono.cpp")), 0u);
  Outcome m = testfiles::run_command("lcov -q -a " + idle + " -a " + scratch("stopwatch.info") + " -o " + merged +
                                     " 2>&1");
  ASSERT_EQ(m.status, 0) << m.output;
  // Merging adds the hit counts line by line. The idle run adds zero to each stopwatch line, so
  // the number of lines hit must stay what the scripted run alone gave.
  EXPECT_EQ(lines_hit(record_of(testfiles::slurp(merged), "firmware/crono.cpp")),
            lines_hit(record_of(testfiles::slurp(scratch("stopwatch.info")), "firmware/crono.cpp")));
}

TEST_F(FirmwareTraces, ProfileNamesTheStopwatchAndCountsEveryCycle) {
  ASSERT_EQ(stopwatch_->status, 0) << stopwatch_->output;
  std::istringstream folded(testfiles::slurp(scratch("stopwatch.folded")));
  // A stack counts for the stopwatch when menuCrono is a whole frame: a semicolon follows it if it
  // called something, a space if it is the innermost frame. A longer name with the same beginning
  // is left out.
  std::uint64_t total = 0, in_stopwatch = 0;
  std::string line;
  // Frames joined by semicolons, a space, then the cycle count: "main;menuCrono 12" puts 12 in the
  // third group. The second group keeps just the last repeated frame, so the stack is searched in
  // the line itself.
  std::regex form("([^ ;]+)(;[^ ;]+)* ([0-9]+)");
  while (std::getline(folded, line)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, form)) << line;
    std::uint64_t cycles = std::stoull(m[3]);
    total += cycles;
    // Under main, through whatever screen opened it.
    if (line.rfind("main;", 0) == 0 && (line.find(";menuCrono;") != std::string::npos ||
                                        line.find(";menuCrono ") != std::string::npos))
      in_stopwatch += cycles;
  }
  // Exact equality, so a stack that is lost or counted twice fails the test: 1000 instructions
  // must give 6000 cycles in total.
  EXPECT_EQ(total, 6 * std::stoull(instructions_in(stopwatch_->output))) << "6 cycles an instruction";
  // A tenth is a loose lower bound, so small shifts in the timing do not fail the test.
  EXPECT_GT(in_stopwatch, total / 10) << "the stopwatch was open for 5 of the 13 s";
}

// Both requests must end with status 2: coverage for an image that has no line information, and a
// profile whose directory does not exist.
TEST(FirmwareTracesRefused, AnImageWithoutLinesOrAFileThatCannotBeWritten) {
  std::string stripped = scratch("stripped.elf");
  // Removing only the debugging sections keeps the code loadable, so the refusal comes from the
  // missing line information and not from a broken image.
  ASSERT_EQ(testfiles::run_command("arm-none-eabi-strip -g -o " + stripped + " " FIRMWARE_ELF).status, 0);
  Outcome o = run("--run-for 10ms --coverage " + scratch("x.info") + " " + stripped);
  EXPECT_EQ(o.status, 2) << o.output;
  EXPECT_NE(o.output.find("debugging information"), std::string::npos) << o.output;
  Outcome w = run("--run-for 10ms --profile /nonexistent/dir/p.folded " FIRMWARE_ELF);
  EXPECT_EQ(w.status, 2) << w.output;
}

}  // namespace
