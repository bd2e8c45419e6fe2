// The countdown screen, opened from the main screen's "cA" button: the
// keypad legend, the entry with its rejections, the count one second of
// the board's time a pass, and at zero the wallpaper with the alarm on the
// speaker.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio.h"
#include "harness.h"
#include "inputs.h"
#include "screen.h"

namespace {

using namespace harness;

constexpr Time kStartUp = s(10);
constexpr int kOpenX = 160, kOpenY = 180;  // inside the main screen's "cA" button
constexpr Time kLegend = s(5);

// Scan codes of the keys by the value they give.
constexpr int kLeave = 0x0, kClear = 0xd, kOk = 0xf, kNoValue = 0x4;
constexpr int kDigit[10] = {0xe, 0x1, 0x2, 0x3, 0x5, 0x6, 0x7, 0x9, 0xa, 0xb};

constexpr int kEntryX = 100, kEntryY = 40, kCountY = 90;
constexpr int kOkX = 250;
constexpr int kHoursY = 90, kMinutesY = 135, kSecondsY = 180;
constexpr int kHoursX = 125, kMinutesX = 170, kSecondsX = 190;
constexpr int kErrorX = 30;
constexpr Time kKeyGap = ms(250);  // after the release: the debounce's 100 ms and the pass
// A key held across a whole pass of the count.
constexpr Time kAcrossAPass = s(1) + ms(200);

class Countdown : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(wait_text(h, 19, 32, 2, "12:00:0", kStartUp)) << "the main screen";
    touch(h, kOpenX, kOpenY);
    ASSERT_TRUE(wait_text(h, 268, 196, 2, "OK", s(2))) << "the legend";
    opened_ = h.now();
  }
  void to_entry() {
    ASSERT_TRUE(wait_text(h, 40, kHoursY, 2, "Hora:", kLegend + s(1))) << "the entry screen";
  }
  void press(int code) {
    key(h, code);
    h.run_for(kDefaultHold + kKeyGap);
  }
  void type(const std::string& keys) {
    for (char c : keys) press(code_of(c));
  }
  // Quick typing: 60 ms presses, each taken before the next.
  void type_quickly(const std::string& keys) {
    for (char c : keys) {
      key(h, code_of(c), ms(60));
      h.run_for(ms(60) + ms(120));
    }
  }
  static int code_of(char c) { return c == 'K' ? kOk : c == 'X' ? kClear : kDigit[c - '0']; }
  // The panel's picture as lcd_putWallpaper draws the preloaded BMP: bottom
  // row first, every level inverted.
  std::vector<std::uint8_t> wallpaper() {
    const std::uint8_t* head = h.bytes(kWallpaperAddr, 14);
    std::uint32_t offset = head[10] | head[11] << 8 | head[12] << 16 | static_cast<std::uint32_t>(head[13]) << 24;
    const std::uint8_t* rows = h.bytes(kWallpaperAddr + offset, kLcdBufferSize);
    std::vector<std::uint8_t> levels(kLcdWidth * kLcdHeight);
    for (int y = 0; y < kLcdHeight; ++y)
      for (int x = 0; x < kLcdWidth; ++x) {
        std::uint8_t b = rows[(kLcdHeight - 1 - y) * kLcdWidth / 2 + x / 2];
        levels[y * kLcdWidth + x] = static_cast<std::uint8_t>(~(x % 2 ? b : b >> 4) & 0xf);
      }
    return levels;
  }
  bool shows_wallpaper() { return panel_levels(h) == wallpaper(); }

  Harness h;
  Time opened_ = 0;
};

TEST_F(Countdown, ShowsTheKeypadLegendForFiveSecondsThenTheEntry) {
  struct Cell {
    int x, y;
    const char* text;
  };
  const Cell legend[] = {{27, 16, "<-"},  {112, 16, "1"},  {192, 16, "2"},  {272, 16, "3"},  {112, 76, "4"},
                         {192, 76, "5"},  {272, 76, "6"},  {112, 136, "7"}, {192, 136, "8"}, {272, 136, "9"},
                         {112, 196, "X"}, {192, 196, "0"}, {268, 196, "OK"}};
  for (const Cell& c : legend) EXPECT_TRUE(screen_shows(h, c.x, c.y, 2, c.text));
  // The grid: every column and row edge.
  for (int gx : {0, 79, 159, 239, 319}) EXPECT_EQ(h.call("lcd_getpixel", {static_cast<std::uint32_t>(gx), 30}), 0xfu) << gx;
  for (int gy : {0, 59, 119, 179, 239}) EXPECT_EQ(h.call("lcd_getpixel", {40, static_cast<std::uint32_t>(gy)}), 0xfu) << gy;
  h.run_for(kLegend - ms(300));
  EXPECT_TRUE(screen_shows(h, 268, 196, 2, "OK")) << "still the legend";
  to_entry();
  EXPECT_GE(h.now() - opened_, kLegend - ms(100));
  h.run_for(ms(100));
  EXPECT_TRUE(screen_shows(h, 40, kMinutesY, 2, "Minutos:"));
  EXPECT_TRUE(screen_shows(h, 40, kSecondsY, 2, "Segundos:"));
  EXPECT_TRUE(screen_shows(h, kEntryX, kEntryY, 2, "00:00:00"));
  EXPECT_NE(screen_text(h, 268, 196, 2, 2), "OK");
}

// Out of range: the message for 3 s, then erased; the field is typed again.
TEST_F(Countdown, RejectsHoursAbove23AndMinutesOrSecondsAbove59) {
  struct Case {
    const char* before;  // keys that reach the field
    int y, number_x;
    const char* wrong;
    const char* error;
    const char* right;
  };
  const Case cases[] = {{"", kHoursY, kHoursX, "25", "Num menor de 24", "23"},
                        {"K", kMinutesY, kMinutesX, "60", "Num menor de 60", "59"},
                        {"KK", kSecondsY, kSecondsX, "75", "Num menor de 60", "59"}};
  const char* labels[] = {"Hora:", "Minutos:", "Segundos:"};
  to_entry();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error + std::string(" at y ") + std::to_string(c.y));
    press(kClear);
    type(c.before);
    type(std::string(c.wrong).substr(0, 1));
    key(h, kDigit[c.wrong[1] - '0']);
    h.run_for(kDefaultHold + kKeyGap);
    EXPECT_TRUE(screen_shows(h, c.number_x, c.y, 2, c.wrong));
    key(h, kOk);
    ASSERT_TRUE(wait_text(h, kErrorX, c.y, 2, c.error, s(1)));
    h.run_for(s(2) + ms(500));
    EXPECT_TRUE(screen_shows(h, kErrorX, c.y, 2, c.error)) << "shown for 3 s";
    h.run_for(s(1));
    EXPECT_TRUE(screen_shows(h, 40, c.y, 2, labels[(c.y - kHoursY) / 45])) << "erased, the label back";
    EXPECT_TRUE(screen_shows(h, c.number_x, c.y, 2, "  "));
    EXPECT_NE(screen_text(h, kOkX, c.y, 2, 2), "ok");
    if (c.y == kSecondsY) break;  // accepting the seconds would start the count
    type(c.right);
    type("K");
    EXPECT_TRUE(screen_shows(h, kOkX, c.y, 2, "ok"));
  }
}

TEST_F(Countdown, DigitsTypeModulo256AndOkWithNothingTypedTakesZero) {
  to_entry();
  type("256");
  EXPECT_TRUE(screen_shows(h, kHoursX, kHoursY, 2, "0  ")) << "256 is 0, with no digit of 25 left over";
  type("K");
  EXPECT_TRUE(screen_shows(h, kOkX, kHoursY, 2, "ok")) << "0 hours";
  type("300");
  EXPECT_TRUE(screen_shows(h, kMinutesX, kMinutesY, 2, "44"));
  type("K");
  EXPECT_TRUE(screen_shows(h, kOkX, kMinutesY, 2, "ok")) << "300 - 256 minutes";
  EXPECT_TRUE(screen_shows(h, kEntryX, kEntryY, 2, "00:44:00"));
}

// A key without legend repeats the previous key.
TEST_F(Countdown, AKeyWithoutValueRepeatsTheOneBefore) {
  to_entry();
  type("7K");
  press(kNoValue);
  EXPECT_TRUE(screen_shows(h, kOkX, kMinutesY, 2, "ok")) << "OK again: minutes 0 accepted";
  EXPECT_TRUE(screen_shows(h, kEntryX, kEntryY, 2, "07:00:00"));
}

TEST_F(Countdown, ClearDuringEntryStartsAgainFromTheHours) {
  to_entry();
  type("5K7K3");
  EXPECT_TRUE(screen_shows(h, kEntryX, kEntryY, 2, "05:07:00"));
  press(kClear);
  EXPECT_TRUE(screen_shows(h, kEntryX, kEntryY, 2, "00:00:00"));
  EXPECT_NE(screen_text(h, kOkX, kHoursY, 2, 2), "ok");
  EXPECT_NE(screen_text(h, kOkX, kMinutesY, 2, 2), "ok");
  EXPECT_TRUE(screen_shows(h, 40, kHoursY, 2, "Hora:"));
  type("9K");
  EXPECT_TRUE(screen_shows(h, kEntryX, kEntryY, 2, "09:00:00")) << "the next OK confirms the hours";
}

// One second off per pass, a second apart, borrowing from minutes and hours.
TEST_F(Countdown, CountsDownOneSecondAPassWithBorrows) {
  struct Case {
    const char* keys;
    std::vector<const char*> shown;
  };
  const Case cases[] = {
      {"1K0K5K", {"01:00:05", "01:00:04", "01:00:03", "01:00:02", "01:00:01", "01:00:00", "00:59:59"}},
      {"0K1K0K", {"00:01:00", "00:00:59", "00:00:58"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    to_entry();
    type(c.keys);
    ASSERT_TRUE(wait_text(h, kEntryX, kCountY, 2, c.shown[0], s(2)));
    Time first = h.now();
    for (const char* t : c.shown) ASSERT_TRUE(wait_text(h, kEntryX, kCountY, 2, t, s(2)));
    // Seen on the panel, a frame (under 20 ms) after each is drawn.
    Time per_tick = (h.now() - first) / (c.shown.size() - 1);
    EXPECT_GE(per_tick, s(1) - ms(20));
    EXPECT_LE(per_tick, s(1) + ms(20));
    EXPECT_EQ(h.call("lcd_getpixel", {90, 85}), 0xfu) << "the running display's frame";
    // Held across a pass.
    key(h, kLeave, kAcrossAPass);
    ASSERT_TRUE(wait_text(h, 178, 33, 2, "Ajustes", s(4)));
    ASSERT_TRUE(wait_text(h, 19, 32, 2, "12:", s(2)));
    touch(h, kOpenX, kOpenY);
  }
}

// The end: the wallpaper for 5 s with the whole alarm on the speaker, then
// the entry again at 0:00:00.
TEST_F(Countdown, ShortCountdownEndsWithTheWallpaperAndTheAlarm) {
  SpeakerCapture speaker(h);
  to_entry();
  type("KK3");
  key(h, kOk);
  ASSERT_TRUE(wait_text(h, kOkX, kSecondsY, 2, "ok", s(1)));
  ASSERT_TRUE(wait_text(h, kEntryX, kCountY, 2, "00:00:03", s(2)));
  Time counting = h.now();
  for (const char* t : {"00:00:02", "00:00:01", "00:00:00"}) ASSERT_TRUE(wait_text(h, kEntryX, kCountY, 2, t, s(2)));
  EXPECT_TRUE(speaker.frames().empty()) << "no sound before the end";
  ASSERT_TRUE(h.run_until([&] { return shows_wallpaper(); }, s(2), "the wallpaper"));
  Time end = h.now();
  EXPECT_GE(end - counting, s(3));
  EXPECT_LT(end - counting, s(3) + ms(100)) << "three seconds, and the picture drawn";
  h.run_for(s(4) + ms(500));
  EXPECT_TRUE(shows_wallpaper()) << "for 5 s";

  std::vector<AudioFrame> clip = sdram_frames(h, kAlarmAddr, kAlarmBytes);
  const auto& heard = speaker.frames();
  ASSERT_EQ(heard.size(), clip.size()) << "the whole alarm, once";
  EXPECT_GT(speaker.times().front(), counting);
  EXPECT_LT(end - speaker.times().front(), ms(100)) << "with the picture";
  double dot = 0, a = 0, b = 0;
  for (std::size_t i = 0; i < clip.size(); ++i) {
    dot += double(heard[i].left) * clip[i].left;
    a += double(heard[i].left) * heard[i].left;
    b += double(clip[i].left) * clip[i].left;
  }
  ASSERT_GT(a, 0);
  EXPECT_GT(dot / std::sqrt(a * b), 0.99) << "the alarm clip, as the volume shapes it";

  ASSERT_TRUE(wait_text(h, 40, kHoursY, 2, "Hora:", s(1)));
  h.run_for(ms(100));
  EXPECT_TRUE(screen_shows(h, kEntryX, kEntryY, 2, "00:00:00")) << "the entry again";
  type("2K");
  EXPECT_TRUE(screen_shows(h, kOkX, kHoursY, 2, "ok")) << "from the hours";
}

TEST_F(Countdown, ZeroAcceptedSoundsTheAlarmAtOnce) {
  SpeakerCapture speaker(h);
  to_entry();
  type("KK");
  key(h, kOk);
  ASSERT_TRUE(wait_text(h, kOkX, kSecondsY, 2, "ok", s(1)));
  Time ok = h.now();
  ASSERT_TRUE(h.run_until([&] { return shows_wallpaper(); }, s(2), "the wallpaper"));
  EXPECT_LT(h.now() - ok, s(1) + ms(500)) << "after the 1 s of \"ok\", without a tick";
  h.run_for(ms(200));
  EXPECT_FALSE(speaker.frames().empty());
}

// While counting, "X" ends the count at once (the alarm is armed); digits
// and "OK" are not taken.
TEST_F(Countdown, WhileCountingOnlyClearAndLeaveAreTaken) {
  to_entry();
  type("0K2K0K");
  ASSERT_TRUE(wait_text(h, kEntryX, kCountY, 2, "00:02:00", s(2)));
  key(h, kDigit[5], kAcrossAPass);
  h.run_for(kAcrossAPass + kKeyGap);
  key(h, kOk, kAcrossAPass);
  h.run_for(kAcrossAPass + kKeyGap);
  h.run_for(s(1));
  EXPECT_NE(screen_text(h, kOkX, kSecondsY, 2, 2), "ok");
  EXPECT_TRUE(screen_shows(h, kEntryX, kCountY, 2, "00:01:5")) << "still counting, in place";
  EXPECT_EQ(h.call("lcd_getpixel", {90, 85}), 0xfu) << "the frame in place";
  key(h, kClear, kAcrossAPass);
  ASSERT_TRUE(h.run_until([&] { return shows_wallpaper(); }, s(3), "the alarm after X"));
}

// A key pressed and released while a pass waits for its second does not
// hold the count: a digit is taken and dropped, and the count goes on.
TEST_F(Countdown, AKeyReleasedDuringATickDoesNotHoldTheCount) {
  to_entry();
  type("0K0K9K");
  ASSERT_TRUE(wait_text(h, kEntryX, kCountY, 2, "00:00:08", s(3)));
  h.run_for(ms(200));
  key(h, kDigit[5]);
  for (const char* t : {"00:00:07", "00:00:06", "00:00:05"})
    ASSERT_TRUE(wait_text(h, kEntryX, kCountY, 2, t, s(2))) << "still counting";
  EXPECT_EQ(h.global<std::uint8_t>("flagKeyPad"), 0);
}

// A key held while counting stops no second: the display goes on.
TEST_F(Countdown, AKeyHeldWhileCountingStopsNoSecond) {
  to_entry();
  type("0K1K0K");
  ASSERT_TRUE(wait_text(h, kEntryX, kCountY, 2, "00:01:00", s(2)));
  key(h, kDigit[5], ms(2500));
  for (const char* t : {"00:00:59", "00:00:58"}) EXPECT_TRUE(wait_text(h, kEntryX, kCountY, 2, t, s(1) + ms(50)));
}

// While counting, "X" and "<-" pressed for 150 ms at ten phases of the
// second are each taken within half a second of the release: the alarm, or
// the main screen.
TEST_F(Countdown, ClearAndLeaveWhileCountingAreTakenAtEveryPhaseOfTheSecond) {
  for (int code : {kClear, kLeave}) {
    for (int phase = 0; phase < 10; ++phase) {
      SCOPED_TRACE(testing::Message() << (code == kClear ? "\"X\"" : "\"<-\"") << " " << phase * 100
                                      << " ms into a second");
      to_entry();
      type_quickly("K1KK");
      ASSERT_TRUE(wait_text(h, kEntryX, kCountY, 2, "00:01:00", s(2)));
      // The next second begins when its last digit is drawn, some 900 ms on.
      h.run_for(ms(850));
      ASSERT_TRUE(h.machine().run_until([&] { return buffer_text(h, kEntryX + 106, kCountY, 1, 2) == "9"; }, ms(200),
                                        us(500)));
      h.run_for(phase * ms(100));
      key(h, code, ms(150));
      if (code == kClear) {
        ASSERT_TRUE(h.run_until([&] { return shows_wallpaper(); }, ms(150) + ms(500), "the alarm"));
        ASSERT_TRUE(wait_text(h, 40, kHoursY, 2, "Hora:", s(6))) << "the entry again";
      } else {
        ASSERT_TRUE(wait_text(h, 178, 33, 2, "Ajustes", s(3))) << "the main screen";
        h.run_for(ms(100));
        touch(h, kOpenX, kOpenY);
      }
    }
  }
}

// Ten minutes typed: the alarm comes 600 s after the count first shows
// 00:10:00, within 0.6 s (0.1 %).
TEST_F(Countdown, TenMinutesRingAfterSixHundredSeconds) {
  to_entry();
  type("0K10K0");
  key(h, kOk);
  ASSERT_TRUE(h.machine().run_until([&] { return buffer_text(h, kEntryX, kCountY, 8, 2) == "00:10:00"; }, s(3), us(500)));
  const Time counting = h.now();
  h.run_for(s(599));
  EXPECT_TRUE(screen_shows(h, kEntryX, kCountY, 2, "00:00:01"));
  ASSERT_TRUE(h.run_until([&] { return shows_wallpaper(); }, s(2), "the wallpaper"));
  const double rang = sim::to_seconds(h.now() - counting);
  EXPECT_GE(rang, 599.4);
  EXPECT_LE(rang, 600.6);
}

TEST_F(Countdown, LeaveReturnsToTheMainScreenWithTheFlagsClear) {
  to_entry();
  type("1");
  press(kLeave);
  ASSERT_TRUE(wait_text(h, 178, 33, 2, "Ajustes", s(4)));
  EXPECT_EQ(h.global<std::uint8_t>("flagExit"), 0);
  EXPECT_EQ(h.global<std::uint8_t>("flagKeyPad"), 0);
}

// The cycle model changes how long the firmware's code takes, not the time
// the countdown keeps: a one-minute count shows 00:00:01 within 0.1 % of
// 59 s after it first shows 00:01:00, at every model.
class CountdownCycleModel : public ::testing::TestWithParam<unsigned> {};

TEST_P(CountdownCycleModel, AMinuteTakesSixtySeconds) {
  sim::Machine::Options options;
  options.board.cycles_per_instruction = GetParam();
  Harness h(options);
  ASSERT_TRUE(wait_text(h, 19, 32, 2, "12:00:0", kStartUp)) << "the main screen";
  touch(h, kOpenX, kOpenY);
  ASSERT_TRUE(wait_text(h, 40, kHoursY, 2, "Hora:", kLegend + s(2))) << "the entry screen";
  for (int code : {kOk, kDigit[1], kOk}) {
    key(h, code);
    h.run_for(kDefaultHold + kKeyGap);
  }
  key(h, kOk);
  auto shows = [&](const char* t, Time within) {
    return h.machine().run_until([&] { return buffer_text(h, kEntryX, kCountY, 8, 2) == t; }, within, us(500));
  };
  ASSERT_TRUE(shows("00:01:00", s(2)));
  const Time start = h.now();
  // The last second but one: redrawing 00:01:00 as 00:00:59 passes through
  // 00:00:00 for an instant, so the end is not looked for in the drawing.
  h.run_for(s(58) + ms(500));
  ASSERT_TRUE(shows("00:00:01", s(1)));
  const double error = sim::to_seconds(h.now() - start) - 59.0;
  EXPECT_LT(std::abs(error), 0.059) << "off by " << error << " s";
}

INSTANTIATE_TEST_SUITE_P(Cpi, CountdownCycleModel, ::testing::Values(3u, 6u, 12u),
                         [](const auto& info) { return std::to_string(info.param); });

}  // namespace
