#pragma once
// A JUnit XML report, as CI systems read it: one <testsuite> per run, one
// <testcase> per check, with its (virtual) time and, when it failed, the
// message. Console text is Latin-1; the file is UTF-8.
#include <string>
#include <vector>

namespace sim::host {

struct JunitCase {
  enum class Outcome { Passed, Failed, Skipped } outcome = Outcome::Passed;
  std::string name, classname, file;
  int line = 0;        // 0: none
  double seconds = 0;  // how long it took
  std::string type;    // of a failure: what kind of check failed
  std::string message;
};

struct JunitSuite {
  std::string name;
  double seconds = 0;
  std::vector<JunitCase> cases;
};

// The report of one run (a file of one suite).
std::string junit_xml(const JunitSuite& suite);
// Several runs' reports in one: the suites of each, in order.
std::string junit_merge(const std::vector<std::string>& reports);

}  // namespace sim::host
