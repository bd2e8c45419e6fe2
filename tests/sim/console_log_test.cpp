// The console log: each line stamped with the time of its first byte, and
// the firmware's fatal-trap message recognised as it is printed.
#include "machine/console_log.h"

#include <gtest/gtest.h>

namespace sim {
namespace {

// Feeds text to a ConsoleLog byte by byte, one time and garbled flag per call, so the tests choose
// where a line is cut before reading back its text, stamps and fatal message.
void put(ConsoleLog& log, std::string_view text, Time at, bool garbled = false) {
  for (char c : text) log.append(static_cast<std::uint8_t>(c), garbled, at);
}

TEST(ConsoleLog, StampsEachLineWithTheTimeOfItsFirstByte) {
  ConsoleLog log;
  put(log, "ok\n", 1 * kMillisecond);
  put(log, "\n", 2 * kMillisecond);
  put(log, "Ho", 3 * kMillisecond);
  put(log, "la\r\n", 4 * kMillisecond, true);
  EXPECT_EQ(log.text(), "ok\n\nHola\r\n");
  // Garbled bytes are counted, \r and \n included, yet stay in the text.
  EXPECT_EQ(log.garbled(), 4u);
  // Indexes are byte offsets: "ok\n" fills 0 to 2, the empty line is byte 3 alone, and "Hola"
  // starts at 4 with the time of its H.
  const struct {
    std::uint64_t index;
    Time at;
  } expect[] = {{0, 1 * kMillisecond}, {3, 2 * kMillisecond}, {4, 3 * kMillisecond}};
  std::vector<ConsoleLog::Line> lines = log.lines(0, log.end());
  ASSERT_EQ(lines.size(), std::size(expect));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].index, expect[i].index) << i;
    EXPECT_EQ(lines[i].value, expect[i].at) << i;
  }
  EXPECT_EQ(log.from(5, 2), "ol");
}

TEST(ConsoleLog, KeepsTheFirstFatalTrapMessageAsItsLineGoesOn) {
  ConsoleLog log;
  put(log, "\n\nxx*** ERROR FATAL: ejecutando isr_UN", 0);
  EXPECT_EQ(log.fatal(), "*** ERROR FATAL: ejecutando isr_UN") << "from its mark on, wherever it starts";
  // No newline has come yet, so these bytes still extend the message.
  put(log, "DEF_dummy", 0);
  EXPECT_EQ(log.fatal(), "*** ERROR FATAL: ejecutando isr_UNDEF_dummy");
  put(log, "\n*** ERROR FATAL: ejecutando isr_TICK_dummy\n", 0);
  EXPECT_EQ(log.fatal(), "*** ERROR FATAL: ejecutando isr_UNDEF_dummy") << "a later one does not replace it";

  ConsoleLog none;
  put(none, "*** ERROR\nFATAL\n", 0);
  EXPECT_EQ(none.fatal(), "") << "the mark split over two lines is no message";
}

}  // namespace
}  // namespace sim
