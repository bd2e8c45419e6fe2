// scripts/run-scenarios on the project's own scenarios (scripts/scenarios):
// they pass, and split into shards as a CI system's parallel jobs would run
// them, the shards together are the whole suite, each scenario in one shard.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <tuple>

#include "common/files.h"

namespace {

namespace fs = std::filesystem;
using testfiles::Outcome;
using testfiles::slurp;

// Drives scripts/run-scenarios as a shell command and judges it by its exit status, its printed
// summary and the JUnit reports it leaves. run_scenarios builds the command line, and cases_in
// turns a report into a multiset that two runs can be compared by. A whole run gives the reference
// for the three shards; a directory of made-up scenarios and a list of bad options cover the
// failures; the debug image repeats the suite. The root directory, from which script and scenarios
// are found, is the parent of the test source directory.
const std::string kRoot = fs::path(TEST_SOURCE_DIR).parent_path().string();

// The caller's args come last, after the fixed options, so a test can give --jobs again with a bad
// value. Standard error is merged into the output, so that the checks on the text see messages
// from either stream.
Outcome run_scenarios(const std::string& args, const std::string& out, const std::string& image = FIRMWARE_ELF) {
  return testfiles::run_command(kRoot + "/scripts/run-scenarios --sim " + SIM_PROGRAM + " --image " + image +
                                " --out " + out + " --jobs 2 " + args + " 2>&1");
}

// Every test case of a JUnit report: its suite, its name and whether it did
// not pass (failed, or skipped).
using Case = std::tuple<std::string, std::string, bool>;
// Relies on the order of the tags: a suite's tag comes before its cases, and `current` carries its
// name to them. Names stay as the XML writes them, with a quote as &quot;. A multiset keeps a case
// that occurs twice as two.
std::multiset<Case> cases_in(const std::string& xml) {
  std::multiset<Case> cases;
  const std::regex tag(R"re(<testsuite name="[^"]*"|<testcase [^>]*>)re");
  // The lazy match leaves a closing slash to the second group. `<testcase name="a"/>` captures "/"
  // and passed; `<testcase name="a">` has something inside it, captures nothing and counts as not
  // passed.
  const std::regex suite(R"re(<testsuite name="([^"]*)")re"), testcase(R"re(<testcase name="([^"]*)"[^>]*?(/?)>)re");
  std::string current;
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), tag); it != std::sregex_iterator(); ++it) {
    std::string t = it->str();
    std::smatch m;
    if (std::regex_search(t, m, suite)) current = m[1].str();
    else if (std::regex_search(t, m, testcase)) cases.insert({current, m[1].str(), m[2].str().empty()});
  }
  return cases;
}

TEST(Scenarios, TheProjectsOwnPassAndItsShardsMakeTheWholeSuite) {
  std::string out = testfiles::scratch(TEST_OUTPUT_DIR, "scenarios");
  // Without this a report left by an earlier run could be read as this one's.
  fs::remove_all(out);
  Outcome whole = run_scenarios(kRoot + "/scripts/scenarios", out + "/whole");
  ASSERT_EQ(whole.status, 0) << whole.output;
  // The match points into the searched string rather than copying it, so whole.output must stay
  // alive and unchanged until the last group is read. The shard loop then uses m again.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(whole.output, m,
                                std::regex("run-scenarios: all of [^:]*: ([0-9]+) of ([0-9]+) scenarios, ([0-9]+) passed, "
                                           "0 failed; report (.*junit\\.xml)")))
      << whole.output;
  int scenarios = std::stoi(m[1].str());
  EXPECT_GE(scenarios, 6);
  EXPECT_EQ(m[2].str(), m[1].str());
  EXPECT_EQ(m[3].str(), m[1].str());
  std::multiset<Case> all = cases_in(slurp(m[4].str()));
  // An empty report would satisfy the loop below without checking a single case.
  ASSERT_FALSE(all.empty());
  for (const Case& c : all) EXPECT_FALSE(std::get<2>(c)) << std::get<0>(c) << ": " << std::get<1>(c);

  constexpr int kShards = 3;
  std::multiset<Case> united;
  std::set<std::string> suites;
  int run = 0;
  for (int k = 1; k <= kShards; ++k) {
    SCOPED_TRACE(k);
    std::string shard = std::to_string(k) + "/" + std::to_string(kShards);
    Outcome r = run_scenarios("--shard " + shard + " " + kRoot + "/scripts/scenarios", out + "/shards");
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(std::regex_search(r.output, m, std::regex("run-scenarios: shard " + shard + " of [^:]*: ([0-9]+) of " +
                                                          std::to_string(scenarios) + " scenarios")))
        << r.output;
    run += std::stoi(m[1].str());
    // Each report carries its shard's number, as in junit-2-of-3.xml, so the shards can share one
    // output directory.
    std::string report = out + "/shards/junit-" + std::to_string(k) + "-of-" + std::to_string(kShards) + ".xml";
    for (const Case& c : cases_in(slurp(report))) {
      united.insert(c);
      suites.insert(std::get<0>(c));
    }
  }
  EXPECT_EQ(run, scenarios) << "each scenario in one shard";
  EXPECT_EQ(static_cast<int>(suites.size()), scenarios);
  // Equality of multisets catches both errors of a split: a case left out is missing here, and one
  // run by two shards counts twice.
  EXPECT_TRUE(united == all) << "the shards together are one run";
}

// A scenario that fails fails the shard, and the summary says which and why.
TEST(Scenarios, AFailingScenarioFailsItsShardAndIsNamed) {
  std::string dir = testfiles::scratch(TEST_OUTPUT_DIR, "scenarios_failing");
  fs::remove_all(dir);
  fs::create_directories(dir);
  // One scenario for each outcome: one that passes, one whose text does not arrive within its
  // second, and one whose action the parser does not know.
  testfiles::write_file(dir + "/a_fine.txt", "0s wait-uart \"Pasos por minuto: 60\" 20s\n+1ms quit\n");
  testfiles::write_file(dir + "/b_failing.txt", "0s wait-uart \"never\" 1s\n");
  testfiles::write_file(dir + "/c_unreadable.txt", "0s fly\n");
  Outcome r = run_scenarios(dir, dir + "/out");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("3 of 3 scenarios, 1 passed, 2 failed"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("FAILED b_failing.txt (exit status 1)"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("wait-uart \"never\" 1s failed at 1.0"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("FAILED c_unreadable.txt (exit status 2)"), std::string::npos) << r.output;
  std::multiset<Case> cases = cases_in(slurp(dir + "/out/junit.xml"));
  EXPECT_EQ(cases.count({"c_unreadable.txt", "run", true}), 1u);
  EXPECT_EQ(cases.count({"b_failing.txt", "1: wait-uart &quot;never&quot; 1s", true}), 1u);
  // A bad option gives status 2, apart from the 1 of failed scenarios. Shards count from 1, so of
  // two shards both 0 and 3 are out of range.
  for (const char* bad : {"--shard 0/2", "--shard 3/2", "--shard 1/0", "--jobs 0", "--frobnicate"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(run_scenarios(std::string(bad) + " " + dir, dir + "/out").status, 2);
  }
}

// The image built for the debugger (-Og, `make debug`; its build checks the
// stacks) is the same watch: every scenario passes on it too.
TEST(Scenarios, TheDebugImageRunsThemAll) {
  std::string out = testfiles::scratch(TEST_OUTPUT_DIR, "scenarios_debug");
  Outcome r = run_scenarios(kRoot + "/scripts/scenarios", out, FIRMWARE_DEBUG_ELF);
  EXPECT_EQ(r.status, 0) << r.output;
  // The space before the zero matters: "10 failed" would otherwise match as well.
  EXPECT_NE(r.output.find(" 0 failed"), std::string::npos) << r.output;
}

}  // namespace
