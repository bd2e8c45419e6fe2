// Scripts: the parser's messages, and the timeline's rules for relative times.
#include <gtest/gtest.h>

#include "scripted.h"

namespace {

using namespace scripted;

// Checks how scripts are read and how their times are kept on a running board. The parser tests
// give text to parse_script and look at the actions it returns or at the ScriptError it throws.
// The runner tests hand the parsed actions to a ScriptRunner on a Harness and advance virtual time
// in slices of 10 ms until the script quits or 40 s have passed. A message from the runner fails
// the test at once through the callback.
TEST(ScriptParser, ErrorsNameTheFileAndLine) {
  struct Case {
    const char* text;
    const char* says;
  } cases[] = {
      {"# fine\n\n1s fly\n", "t.txt:3: unknown action \"fly\""},
      {"uart \"x\"\n", "t.txt:1: not a duration"},
      {"1s\n", "t.txt:1: a time and an action are needed"},
      {"1s uart \"open\n", "t.txt:1: unterminated quoted text"},
      {"1s uart \"a\" 1ms \"b\"\n", "t.txt:1: uart takes 1 to 2 argument(s), not 3"},
      {"1s wait-uart \"a\" soon\n", "t.txt:1: not a duration: \"soon\""},
      {"1s uart \"\\q\"\n", "t.txt:1: unknown escape \\q"},
      // Numbers are plain decimals: no hexadecimal, sign, exponent or NaN.
      {"0x10s quit\n", "t.txt:1: not a duration: \"0x10s\""},
      {"++1s quit\n", "t.txt:1: not a duration: \"+1s\""},
      {"1s touch 0x20 100\n", "t.txt:1: not a number from 0 to 319: \"0x20\""},
      {"1s touch -5 100\n", "t.txt:1: not a number from 0 to 319: \"-5\""},
      {"1s key +3\n", "t.txt:1: not a number from 0 to 15: \"+3\""},
      {"1s expect-screen a.png nan%\n", "t.txt:1: tolerance: a number of pixels or a percentage, not \"nan%\""},
      {"1s expect-screen a.png -1\n", "t.txt:1: tolerance"},
      {"1s expect-screen a.png 1e3\n", "t.txt:1: tolerance"},
      // An absolute time must not come before the line above it, even through relative times.
      {"2s quit\n1s quit\n", "t.txt:2: at 1.000000s, before the line before it (2.000000s at the earliest)"},
      {"1s quit\n+1s quit\n1.5s quit\n", "t.txt:3: at 1.500000s, before the line before it"},
      {"0s quit\n+9999999s quit\n+9999999s quit\n", "t.txt:3: later than the longest run"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parse_script(c.text, "t.txt");
      ADD_FAILURE() << "no error";
    } catch (const ScriptError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

// A leading zero is decimal, as a person reading the script takes it.
TEST(ScriptParser, NumbersAreDecimal) {
  // Read as octal, "050" would give 40.
  EXPECT_EQ(sim::host::script_integer("050", 0, 319), 50);
  EXPECT_EQ(sim::host::script_integer("0", 0, 319), 0);
  auto a = parse_script("0s quit\n+0s quit\n0s quit\n", "t");
  EXPECT_EQ(a.size(), 3u) << "the same time again is no earlier";
}

TEST(ScriptParser, TimesEscapesAndComments) {
  // After the C++ escapes are taken away the script still holds its own: \r, \n, \x41 for A, and
  // \" for a quote that does not end the text.
  auto a = parse_script("1.5s uart \"a\\r\\n\\x41\\\"\"  # send\n+200ms quit\n", "t");
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].time, 1500 * sim::kMillisecond);
  EXPECT_FALSE(a[0].relative);
  EXPECT_EQ(a[0].args[0], "a\r\nA\"");
  EXPECT_TRUE(a[1].relative);
  // A relative action keeps its distance, 200 ms, and not the sum of 1.7 s: the moment it counts
  // from is known only when the script runs.
  EXPECT_EQ(a[1].time, 200 * sim::kMillisecond);
}

// After a wait-uart, a relative time counts from the moment the text arrived.
TEST(ScriptRunner, RelativeTimeAfterAWaitCountsFromTheMatch) {
  Harness h;
  const std::string text = "Pasos por minuto: 60";
  // Zero stands for no match yet, so later bytes leave the first time in place.
  sim::Time matched = 0;
  h.machine().on_uart0([&](std::uint8_t, bool) {
    if (!matched && h.uart0().find(text) != std::string::npos) matched = h.now();
  });
  ScriptRunner run(h.engine(), parse_script("0s wait-uart \"" + text + "\" 30s\n+250ms quit\n", "t"),
                   [](const std::string& m) { ADD_FAILURE() << m; });
  while (!run.quit() && h.now() < s(40)) run.advance(h.now() + ms(10));
  // Must stop the test here: without a quit the clock stands at the 40 s limit and the difference
  // below means nothing.
  ASSERT_TRUE(run.quit());
  ASSERT_NE(matched, 0u);
  sim::Time after = h.now() - matched;
  EXPECT_GE(after, ms(250));
  // The bound is narrower than the 10 ms slice, so it also requires advance to stop at the quit
  // and not run on to the end of the slice.
  EXPECT_LE(after, ms(252)) << "the wait notices its match within a millisecond";
  EXPECT_EQ(run.failures(), 0);
}

TEST(ScriptRunner, UartInputReachesTheConsoleAtItsTime) {
  Harness h;
  ScriptRunner run(h.engine(),
                   parse_script("0s wait-uart \"Pasos por minuto: 60\" 30s\n+100ms uart \"1\"\n"
                                "+0s wait-uart \"Latidos por minuto: 61\" 1s\n+1ms quit\n",
                                "t"),
                   [](const std::string& m) { ADD_FAILURE() << m; });
  while (!run.quit() && h.now() < s(40)) run.advance(h.now() + ms(10));
  // The quit shows that the script got to its end, and the zero failures that both waits found
  // their text in time: the second has 1 s after the input to see 61.
  EXPECT_TRUE(run.quit());
  EXPECT_EQ(run.failures(), 0);
}

}  // namespace
