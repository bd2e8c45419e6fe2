// The keypad's key values and the time entry of the settings screen: what
// each key gives, what the fields show while typed, and the time that goes
// to the real-time clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings_screen.h"

namespace settings_test {
namespace {

constexpr std::uint8_t kNoValue = 0xff;  // what the table gives for a code the watch ignores
constexpr std::uint8_t kUntouched = 0x5a;

// Fields of the entry: left edge of each, and the time that shows them.
constexpr int kHoursX = 164, kMinutesX = 209, kSecondsX = 254;

TEST(KeyValues, EachScanCodeGivesItsValueAndTheOthersLeaveScan) {
  struct Case {
    std::uint32_t code;
    std::uint8_t value;
  };
  const Case cases[] = {
      {0x0, 10}, {0x1, 1},  {0x2, 2},  {0x3, 3},        {0x4, kNoValue}, {0x5, 4},
      {0x6, 5},  {0x7, 6},  {0x8, kNoValue}, {0x9, 7},  {0xa, 8},        {0xb, 9},
      {0xc, kNoValue}, {0xd, 12}, {0xe, 0}, {0xf, 11},  {0xff, kNoValue}, {0xfe, kNoValue},
      {0x10, kNoValue}, {0x80, kNoValue},
  };
  Harness h;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scan code 0x" << std::hex << c.code);
    h.set_global<std::uint8_t>("scan", kUntouched);
    h.call("botonKeypadPulsado", {c.code});
    EXPECT_EQ(h.global<std::uint8_t>("scan"), c.value == kNoValue ? kUntouched : c.value);
  }
}

class TimeEntry : public SettingsScreen {
 protected:
  void SetUp() override {
    SettingsScreen::SetUp();
    if (HasFatalFailure()) return;
    tap(kTimeX, kTimeY);
  }
  void type(const std::vector<int>& codes) {
    for (int c : codes) press(c);
  }
  // The entry has ended: "ACT" for two seconds, then the time as set.
  ::testing::AssertionResult applied(const std::string& time) {
    if (!wait_text(h, kClockX, kClockY, 2, "ACT", s(1))) return ::testing::AssertionFailure() << "no ACT";
    h.run_for(ms(1500));
    if (screen_text(h, kClockX, kClockY, 3, 2) != "ACT")
      return ::testing::AssertionFailure() << "ACT gone before two seconds";
    h.run_for(ms(700));
    return screen_shows(h, kClockX, kClockY, 2, time);
  }
  // The clock of the main screen, which reads the RTC again.
  ::testing::AssertionResult clock_runs_from(const std::string& prefix) {
    if (!leave()) return ::testing::AssertionFailure() << "the settings screen did not leave";
    if (!wait_text(h, kMainClockX, kMainClockY, 2, prefix, s(2))) return ::testing::AssertionFailure();
    return ::testing::AssertionSuccess();
  }
  // The key that ends the entry: the time applied, then the main screen's clock running on from it.
  void end_with(int code, const std::string& time) {
    key(h, code);
    EXPECT_TRUE(applied(time));
    EXPECT_TRUE(clock_runs_from(time.substr(0, time.size() - 1)));
  }
};

TEST_F(TimeEntry, FieldsShowWhatIsTypedAndConfirmingTheSecondsSetsTheClock) {
  struct Step {
    int code;
    int field_x;
    const char* shows;
  };
  const Step steps[] = {
      {kDigitKey[1], kHoursX, "_1"},   {kDigitKey[2], kHoursX, "12"},  {kKeyConfirm, kMinutesX, "__"},
      {kDigitKey[3], kMinutesX, "_3"}, {kKeyConfirm, kMinutesX, "03"}, {kDigitKey[4], kSecondsX, "_4"},
      {kDigitKey[5], kSecondsX, "45"},
  };
  EXPECT_TRUE(screen_shows(h, kHoursX, kClockY, 2, "__")) << "the entry starts on the hours";
  EXPECT_TRUE(screen_shows(h, kMinutesX, kClockY, 2, "00")) << "over the clock";
  for (const Step& st : steps) {
    SCOPED_TRACE(testing::Message() << "key " << st.code);
    press(st.code);
    EXPECT_TRUE(screen_shows(h, st.field_x, kClockY, 2, st.shows));
  }
  EXPECT_TRUE(screen_shows(h, kHoursX, kClockY, 2, "12"));
  end_with(kKeyConfirm, "12:03:45");
}

TEST_F(TimeEntry, OneDigitGetsItsLeadingZeroWhenConfirmed) {
  press(kDigitKey[7]);
  EXPECT_TRUE(screen_shows(h, kHoursX, kClockY, 2, "_7"));
  press(kKeyConfirm);
  EXPECT_TRUE(screen_shows(h, kHoursX, kClockY, 2, "07"));
  EXPECT_TRUE(screen_shows(h, kMinutesX, kClockY, 2, "__"));
  type({kDigitKey[5], kKeyConfirm, kDigitKey[0]});
  EXPECT_TRUE(screen_shows(h, kMinutesX, kClockY, 2, "05"));
  EXPECT_TRUE(screen_shows(h, kSecondsX, kClockY, 2, "_0"));
  end_with(kKeyConfirm, "07:05:00");
}

TEST_F(TimeEntry, LeaveKeyAppliesTheConfirmedFieldsAndDropsTheTypedDigits) {
  type({kDigitKey[9], kKeyConfirm, kDigitKey[3]});
  end_with(kKeyLeave, "09:00:00");
}

TEST_F(TimeEntry, ClearShowsTheOldTimeAndStartsAgainWithEveryFieldAtZero) {
  type({kDigitKey[2], kDigitKey[1], kKeyConfirm, kDigitKey[1], kDigitKey[7], kKeyConfirm});
  EXPECT_TRUE(screen_shows(h, kSecondsX, kClockY, 2, "__"));
  press(kKeyClear);
  EXPECT_TRUE(screen_shows(h, kHoursX, kClockY, 2, "__"));
  EXPECT_TRUE(screen_shows(h, kMinutesX - 15, kClockY, 2, ":00")) << "the time from before the entry";
  // Confirming at once takes valor, the 17 typed last, without drawing it;
  // minutes and seconds are 0 again.
  press(kKeyConfirm);
  EXPECT_TRUE(screen_shows(h, kHoursX, kClockY, 2, "__"));
  EXPECT_TRUE(screen_shows(h, kMinutesX, kClockY, 2, "__"));
  end_with(kKeyLeave, "17:00:00");
}

TEST_F(TimeEntry, ThirdDigitMakesAThreeDigitNumberModulo256) {
  struct Case {
    std::vector<int> digits;
    int x;
    const char* shows;
  };
  const Case cases[] = {
      {{1, 2, 3}, kHoursX, "123"},      // from the field's left edge, over the colon
      {{2, 5, 6}, kHoursX + 16, "0"},   // 256 wraps to 0, drawn at the single-digit place
      {{3, 0, 0}, kHoursX, "44"},       // 300 - 256
      {{9, 9, 9, 9}, kHoursX, "15"},    // 999 % 256 = 231, 2319 % 256 = 15
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shows);
    for (int d : c.digits) press(kDigitKey[d]);
    EXPECT_TRUE(screen_shows(h, c.x, kClockY, 2, c.shows));
    press(kKeyClear);
    EXPECT_TRUE(screen_shows(h, kHoursX, kClockY, 2, "__"));
  }
  // Clearing leaves valor at 15: each field confirmed at once takes it.
  type({kKeyConfirm, kKeyConfirm});
  key(h, kKeyConfirm);
  EXPECT_TRUE(applied("15:15:15"));
}

TEST_F(TimeEntry, KeyWithNoValueBeforeAnyKeyIsTheDigitZero) {
  press(0x4);
  EXPECT_TRUE(screen_shows(h, kHoursX, kClockY, 2, "_0"));
}

// A value that is no time of day is refused at its confirm key, as the
// countdown refuses: the message on the field's line for 3 s, then the
// screen as it was with the field to type again; the clock never gets it.
TEST_F(TimeEntry, ValuesThatAreNoTimeOfDayAreRefusedAndTypedAgain) {
  const int d1 = kDigitKey[1], d2 = kDigitKey[2], d3 = kDigitKey[3], ok = kKeyConfirm;
  struct Case {
    std::vector<int> before;  // keys that confirm the fields before
    std::vector<int> wrong;
    const char* error;
    int field_x;
  };
  const Case cases[] = {
      {{}, {2, 5}, "Num menor de 24", kHoursX},
      {{d1, d2, ok}, {9, 9}, "Num menor de 60", kMinutesX},
      {{d1, d2, ok, d3, ok}, {6, 0}, "Num menor de 60", kSecondsX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error + std::string(" at x ") + std::to_string(c.field_x));
    press(kKeyClear);
    type(c.before);
    for (int d : c.wrong) press(kDigitKey[d]);
    key(h, kKeyConfirm);
    ASSERT_TRUE(wait_text(h, 30, kClockY, 2, c.error, s(1)));
    h.run_for(s(2) + ms(500));
    EXPECT_TRUE(screen_shows(h, 30, kClockY, 2, c.error)) << "for 3 s";
    h.run_for(s(1));
    EXPECT_TRUE(screen_shows(h, 20, 130, 1, "Cambiar Hora:")) << "erased, the screen back";
    EXPECT_TRUE(screen_shows(h, c.field_x, kClockY, 2, "__")) << "the field to type again";
    if (c.field_x > kHoursX) {
      EXPECT_TRUE(screen_shows(h, kHoursX, kClockY, 2, "12")) << "hours as confirmed";
    }
    if (c.field_x > kMinutesX) {
      EXPECT_TRUE(screen_shows(h, kMinutesX, kClockY, 2, "03")) << "minutes as confirmed";
    }
  }
  // The seconds field, typed again, ends the entry with the time confirmed.
  type({kDigitKey[4], kDigitKey[5]});
  end_with(kKeyConfirm, "12:03:45");
}

// Leaving after a refusal applies only what was confirmed.
TEST_F(TimeEntry, LeaveAfterARefusalAppliesTheConfirmedFields) {
  type({kDigitKey[9], kKeyConfirm, kDigitKey[7], kDigitKey[5]});
  key(h, kKeyConfirm);
  ASSERT_TRUE(wait_text(h, 30, kClockY, 2, "Num menor de 60", s(1)));
  h.run_for(s(3) + ms(500));
  key(h, kKeyLeave);
  EXPECT_TRUE(applied("09:00:00"));
}

TEST_F(TimeEntry, KeysWithNoValueRepeatThePreviousKey) {
  // Digit 1, then 0x8: 1 again.
  type({kDigitKey[1], 0x8});
  EXPECT_TRUE(screen_shows(h, kHoursX, kClockY, 2, "11"));
  // Confirm, then 0xc: confirms the minutes with the same 11.
  type({kKeyConfirm, 0xc});
  EXPECT_TRUE(screen_shows(h, kMinutesX, kClockY, 2, "__"));
  EXPECT_TRUE(screen_shows(h, kSecondsX, kClockY, 2, "__"));
  key(h, kKeyLeave);
  EXPECT_TRUE(applied("11:11:00"));
}

TEST_F(TimeEntry, TouchesDuringTheEntryAreDropped) {
  tap(kBackX, kBackY);
  tap(100, 86);
  type({kDigitKey[8], kKeyConfirm, kDigitKey[1], kKeyConfirm, kDigitKey[2], kKeyConfirm});
  EXPECT_TRUE(applied("08:01:02"));
  EXPECT_TRUE(screen_shows(h, 100, 22, 2, "Volumen:"));
  EXPECT_EQ(h.global<std::uint8_t>("volumen"), 32);
  EXPECT_TRUE(clock_runs_from("08:01:0"));
}

}  // namespace
}  // namespace settings_test
