/*
 * Writes test results as JUnit XML and joins finished reports into one. Names, paths and messages
 * go through escape on their way into attributes and elements, so that a quote or a less-than sign
 * in them does not end the markup around it.
 */
#include "host/script/junit.h"

#include <cstdio>

namespace sim::host {

namespace {

// XML text from Latin-1 bytes; control characters XML cannot hold become "\xHH".
std::string escape(const std::string& bytes) {
  std::string out;
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    switch (b) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        if (b >= 0x80) {
          // Latin-1 codes are the first 256 of Unicode, so two UTF-8 bytes suffice: 0xf1 becomes
          // 0xc3 (0xc0 | 3) and 0xb1 (0x80 | 0x31).
          out += static_cast<char>(0xc0 | b >> 6);
          out += static_cast<char>(0x80 | (b & 0x3f));
        } else if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02x", b);
          out += hex;
        } else {
          out += ch;
        }
    }
  }
  return out;
}

std::string seconds(double s) {
  char b[32];
  std::snprintf(b, sizeof b, "%.6f", s);
  return b;
}

}  // namespace

std::string junit_xml(const JunitSuite& suite) {
  // Counted ahead because the totals stand in the suite's opening tag.
  int failures = 0, skipped = 0;
  for (const JunitCase& c : suite.cases) {
    failures += c.outcome == JunitCase::Outcome::Failed;
    skipped += c.outcome == JunitCase::Outcome::Skipped;
  }
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n";
  x += "  <testsuite name=\"" + escape(suite.name) + "\" tests=\"" + std::to_string(suite.cases.size()) +
       "\" failures=\"" + std::to_string(failures) + "\" errors=\"0\" skipped=\"" + std::to_string(skipped) +
       "\" time=\"" + seconds(suite.seconds) + "\">\n";
  for (const JunitCase& c : suite.cases) {
    x += "    <testcase name=\"" + escape(c.name) + "\" classname=\"" + escape(c.classname) + "\"";
    if (!c.file.empty()) x += " file=\"" + escape(c.file) + "\"";
    if (c.line > 0) x += " line=\"" + std::to_string(c.line) + "\"";
    x += " time=\"" + seconds(c.seconds) + "\"";
    // A passed case has no children, so its element closes itself.
    if (c.outcome == JunitCase::Outcome::Passed) {
      x += "/>\n";
      continue;
    }
    x += ">\n";
    if (c.outcome == JunitCase::Outcome::Failed)
      x += "      <failure message=\"" + escape(c.message) + "\" type=\"" + escape(c.type) + "\">" + escape(c.message) +
           "</failure>\n";
    else
      x += "      <skipped message=\"" + escape(c.message) + "\"/>\n";
    x += "    </testcase>\n";
  }
  x += "  </testsuite>\n</testsuites>\n";
  return x;
}

std::string junit_merge(const std::vector<std::string>& reports) {
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n";
  for (const std::string& r : reports) {
    // The space after testsuite keeps the search off the enclosing testsuites element. What lies
    // between there and the last closing tag is copied as it stands, so a report with several
    // suites keeps them; one without both marks adds nothing.
    std::size_t begin = r.find("<testsuite "), end = r.rfind("</testsuites>");
    if (begin != std::string::npos && end != std::string::npos && end > begin) x += r.substr(begin, end - begin);
  }
  return x + "</testsuites>\n";
}

}  // namespace sim::host
