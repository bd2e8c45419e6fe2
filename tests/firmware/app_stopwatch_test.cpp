// The stopwatch screen, opened from the main screen's "C" button: start,
// laps, pause, resume, reset and back, all by touch; the reading counted in
// passes of its loop.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "harness.h"
#include "inputs.h"
#include "screen.h"

namespace {

using namespace harness;

constexpr Time kStartUp = s(10);
constexpr int kClockX = 19, kClockY = 32;
constexpr int kOpenX = 72, kOpenY = 180;  // inside the main screen's "C" button

constexpr int kReadingX = 100, kReadingY = 75;
constexpr int kLapY = 120;
constexpr int kLetterY = 180, kLeftLetterX = 120, kRightLetterX = 190, kStartLetterX = 150;

// Touch points inside each zone only.
constexpr int kBackX = 50, kBackY = 35;
constexpr int kStartX = 160, kStartY = 195;
constexpr int kLeftX = 120, kLeftY = 195;
constexpr int kRightX = 195, kRightY = 195;

constexpr int kStep = 9;  // hundredths a running pass adds
constexpr Time kPassWait = ms(5);

// "mm:ss:cc" as one count of hundredths; -1 if it is not a reading.
int hundredths(const std::string& t) {
  int m, sec, c;
  char a, b;
  if (t.size() != 8 || std::sscanf(t.c_str(), "%2d%c%2d%c%2d", &m, &a, &sec, &b, &c) != 5 || a != ':' || b != ':')
    return -1;
  return (m * 60 + sec) * 100 + c;
}

// "hh:mm:ss" as seconds of the day; -1 if it is not a time.
int clock_seconds(const std::string& t) {
  int hh, mm, ss;
  char a, b;
  if (t.size() != 8 || std::sscanf(t.c_str(), "%2d%c%2d%c%2d", &hh, &a, &mm, &b, &ss) != 5 || a != ':' || b != ':')
    return -1;
  return (hh * 60 + mm) * 60 + ss;
}

std::string reading_text(int total) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", total / 6000, total / 100 % 60, total % 100);
  return buf;
}

class Stopwatch : public ::testing::Test {
 protected:
  void SetUp() override {
    const sim::ElfImage& image = h.machine().image();
    for (const char* name : {"sw_delay_ms", "busy_wait"}) {
      if (auto sym = image.find(name)) waits_.push_back(*sym);
    }
    ASSERT_FALSE(waits_.empty());
    ASSERT_TRUE(wait_text(h, kClockX, kClockY, 2, "12:00:0", kStartUp)) << "the main screen";
    opened_at_ = screen_text(h, kClockX, kClockY, 8, 2);
    touch(h, kOpenX, kOpenY);
    ASSERT_TRUE(wait_text(h, 24, 22, 2, "<--", s(2))) << "the stopwatch opens";
  }

  // The CPU is in a busy wait, so the reading on screen is complete: a
  // running pass ends in one, and a touch is read with them.
  bool waiting() {
    std::uint32_t pc = h.board().cpu.pc();
    for (const auto& w : waits_)
      if (pc >= w.address && pc < w.address + w.size) return true;
    return false;
  }
  void sample() {
    if (!waiting()) return;
    int r = hundredths(buffer_text(h, kReadingX, kReadingY, 8, 2));
    if (r >= 0 && (readings.empty() || readings.back() != r)) {
      readings.push_back(r);
      times.push_back(h.now());
    }
  }
  // Runs, recording every new reading, until pred holds.
  bool run_until(const std::function<bool()>& pred, Time timeout, const std::string& what) {
    return h.run_until(
        [&] {
          sample();
          return pred();
        },
        timeout, what);
  }
  void run_sampling(Time d) {
    h.machine().run_until(
        [&] {
          sample();
          return false;
        },
        d);
  }
  bool run_passes(std::size_t n) {
    std::size_t want = readings.size() + n;
    return run_until([&] { return readings.size() >= want; }, s(60), std::to_string(n) + " more readings");
  }
  void tap(int x, int y) {
    touch(h, x, y);
    // ts_getpos returns 100 ms after the pen is lifted; the dispatch follows.
    run_sampling(kDefaultHold + ms(300));
  }
  void tap_quiet(int x, int y) {
    touch(h, x, y);
    h.run_for(kDefaultHold + ms(300));
  }
  // Neither the left nor the right button's letter: the reset state.
  void expect_no_letters() {
    for (int lx : {kLeftLetterX, kRightLetterX})
      for (const char* l : {"V", "S", "D", "P"}) EXPECT_NE(screen_text(h, lx, kLetterY, 1, 2), l) << "at x " << lx;
  }
  // Touches the left zone while running and waits until lap `n` is drawn;
  // the reading it took, which the next pass draws.
  int take_lap(int n) {
    touch(h, kLeftX, kLeftY);
    EXPECT_TRUE(run_until(
        [&] {
          return buffer_text(h, 60, kLapY, 1, 2) == std::to_string(n) && hundredths(buffer_text(h, 120, kLapY, 8, 2)) >= 0;
        },
        s(1), "lap " + std::to_string(n)));
    // The lap takes the reading after the pass's step.
    int lap = readings.back() + kStep;
    EXPECT_TRUE(run_passes(1));
    EXPECT_EQ(readings.back(), lap) << "the next pass draws what the lap took";
    return lap;
  }
  void expect_lap(int n, int since) {
    EXPECT_TRUE(buffer_shows(h, 40, kLapY, 2, "V"));
    EXPECT_TRUE(buffer_shows(h, 60, kLapY, 2, std::to_string(n)));
    EXPECT_TRUE(buffer_shows(h, 100, kLapY, 2, "+"));
    EXPECT_TRUE(buffer_shows(h, 120, kLapY, 2, reading_text(since)));
  }
  // Every reading seen, from `from` on, is the one before plus one step.
  void expect_consecutive(std::size_t from = 0) {
    for (std::size_t i = from + 1; i < readings.size(); ++i)
      ASSERT_EQ(readings[i], readings[i - 1] + kStep)
          << reading_text(readings[i - 1]) << " was followed by " << reading_text(readings[i]);
  }

  Harness h;
  std::vector<int> readings;
  std::vector<Time> times;
  std::string opened_at_;

 private:
  std::vector<sim::Symbol> waits_;
};

TEST_F(Stopwatch, OpensAtZeroWithOnlyTheStartButton) {
  h.run_for(ms(200));
  EXPECT_TRUE(screen_shows(h, kReadingX, kReadingY, 2, "00:00:00"));
  EXPECT_TRUE(screen_shows(h, kStartLetterX, kLetterY, 2, "P"));
  expect_no_letters();
  EXPECT_TRUE(screen_shows(h, 40, kLapY, 2, "                 "));
  // Frame, reading box, back button, start button.
  EXPECT_EQ(h.call("lcd_getpixel", {0, 0}), 0xfu);
  EXPECT_EQ(h.call("lcd_getpixel", {90, 90}), 0xfu);
  EXPECT_EQ(h.call("lcd_getpixel", {20, 40}), 0xfu);
  EXPECT_EQ(h.call("lcd_getpixel", {130, 200}), 0xfu);
  EXPECT_EQ(h.call("lcd_getpixel", {100, 200}), 0x0u) << "no left button yet";
}

// The reading grows by 9 hundredths a pass, whatever time passes.
TEST_F(Stopwatch, EveryRunningPassAddsNineHundredthsAfterItsWait) {
  tap(kStartX, kStartY);
  EXPECT_TRUE(screen_shows(h, kLeftLetterX, kLetterY, 2, "V"));
  EXPECT_TRUE(screen_shows(h, kRightLetterX, kLetterY, 2, "S"));
  ASSERT_TRUE(run_passes(30));
  ASSERT_EQ(readings.front(), 0);
  expect_consecutive();
  // After 11 passes 0:0:99, the 12th carries into the seconds.
  EXPECT_EQ(reading_text(readings[11]), "00:00:99");
  EXPECT_EQ(reading_text(readings[12]), "00:01:08");
  Time per_pass = (times.back() - times[1]) / (times.size() - 2);
  EXPECT_GE(per_pass, kPassWait);
  EXPECT_LT(per_pass, ms(50)) << "a pass is its wait and the redraw of eight characters";
}

TEST_F(Stopwatch, SixtySecondsCarryIntoTheMinutes) {
  tap(kStartX, kStartY);
  constexpr int kLastOfMinute = 5994;  // 00:59:94, 666 passes
  ASSERT_TRUE(run_until([&] { return !readings.empty() && readings.back() > kLastOfMinute; }, s(60), "a minute"));
  expect_consecutive();
  ASSERT_GE(readings.size(), 2u);
  EXPECT_EQ(reading_text(readings[readings.size() - 2]), "00:59:94");
  EXPECT_EQ(reading_text(readings.back()), "01:00:03");
}

// A lap shows its number and the time since the lap before; pausing and
// resuming keep both.
TEST_F(Stopwatch, LapsShowTheTimeSinceThePreviousLap) {
  tap(kStartX, kStartY);
  ASSERT_TRUE(run_passes(20));
  int lap_at[3];
  for (int lap = 1; lap <= 3; ++lap) {
    SCOPED_TRACE(testing::Message() << "lap " << lap);
    if (lap == 3) {  // a pause and a resume between the second and the third lap
      tap(kRightX, kRightY);
      EXPECT_TRUE(screen_shows(h, kLeftLetterX, kLetterY, 2, "D"));
      h.run_for(s(1));
      tap(kRightX, kRightY);
      EXPECT_TRUE(screen_shows(h, kLeftLetterX, kLetterY, 2, "V"));
    }
    lap_at[lap - 1] = take_lap(lap);
    expect_lap(lap, lap == 1 ? lap_at[0] : lap_at[lap - 1] - lap_at[lap - 2]);
    ASSERT_TRUE(run_passes(15 + 11 * lap));
  }
  expect_consecutive();
}

TEST_F(Stopwatch, PauseHoldsTheReadingAndResumeGoesOnFromIt) {
  tap(kStartX, kStartY);
  ASSERT_TRUE(run_passes(10));
  tap(kRightX, kRightY);
  EXPECT_TRUE(screen_shows(h, kLeftLetterX, kLetterY, 2, "D"));
  EXPECT_TRUE(screen_shows(h, kRightLetterX, kLetterY, 2, "P"));
  std::string held = screen_text(h, kReadingX, kReadingY, 8, 2);
  h.run_for(s(2));
  EXPECT_TRUE(screen_shows(h, kReadingX, kReadingY, 2, held)) << "paused";
  std::size_t before = readings.size();
  tap(kRightX, kRightY);
  EXPECT_TRUE(screen_shows(h, kLeftLetterX, kLetterY, 2, "V"));
  EXPECT_TRUE(screen_shows(h, kRightLetterX, kLetterY, 2, "S"));
  ASSERT_TRUE(run_passes(10));
  // The pause came after the pass's step: the held reading is the next one drawn.
  EXPECT_EQ(readings[before], hundredths(held));
  expect_consecutive();
}

TEST_F(Stopwatch, ResetWhilePausedClearsReadingLapsAndButtons) {
  tap(kStartX, kStartY);
  ASSERT_TRUE(run_passes(10));
  tap(kLeftX, kLeftY);  // a lap
  ASSERT_TRUE(run_passes(10));
  tap(kRightX, kRightY);
  tap(kLeftX, kLeftY);  // reset
  h.run_for(ms(100));
  EXPECT_TRUE(screen_shows(h, kReadingX, kReadingY, 2, "00:00:00"));
  EXPECT_TRUE(screen_shows(h, kStartLetterX, kLetterY, 2, "P"));
  expect_no_letters();
  EXPECT_TRUE(screen_shows(h, 40, kLapY, 2, "                 "));
  EXPECT_EQ(h.call("lcd_getpixel", {100, 200}), 0x0u) << "left button erased";
  EXPECT_EQ(h.call("lcd_getpixel", {220, 200}), 0x0u) << "right button erased";
  EXPECT_EQ(h.call("lcd_getpixel", {90, 90}), 0xfu) << "reading box drawn again";
  h.run_for(s(1));
  EXPECT_TRUE(screen_shows(h, kReadingX, kReadingY, 2, "00:00:00")) << "not running";

  // Started again: from zero, and the next lap is number 1 with the full reading.
  readings.clear();
  tap(kStartX, kStartY);
  ASSERT_TRUE(run_passes(5));
  EXPECT_EQ(readings.front(), 0);
  expect_lap(1, take_lap(1));
}

// Touches outside the zones of the current mode change nothing.
TEST_F(Stopwatch, TouchesOutsideTheActiveZonesAreIgnored) {
  struct Case {
    int x, y;
    const char* what;
  };
  const Case reset_state[] = {{110, 195, "left zone, outside the start zone"},
                              {210, 195, "right zone, outside the start zone"},
                              {50, 52, "back button below its zone"},
                              {130, 195, "start button outline"}};
  for (const Case& c : reset_state) {
    SCOPED_TRACE(c.what);
    tap_quiet(c.x, c.y);
    h.run_for(ms(300));
    EXPECT_TRUE(screen_shows(h, 24, 22, 2, "<--"));
    EXPECT_TRUE(screen_shows(h, kReadingX, kReadingY, 2, "00:00:00"));
    EXPECT_TRUE(screen_shows(h, kStartLetterX, kLetterY, 2, "P"));
  }
  tap(kStartX, kStartY);
  const Case running[] = {{160, 195, "between the left and the right zone"}, {50, 52, "back button below its zone"},
                          {120, 225, "below the left zone"}};
  for (const Case& c : running) {
    SCOPED_TRACE(c.what);
    tap(c.x, c.y);
    EXPECT_TRUE(screen_shows(h, kLeftLetterX, kLetterY, 2, "V"));
    EXPECT_TRUE(screen_shows(h, kRightLetterX, kLetterY, 2, "S"));
    EXPECT_TRUE(screen_shows(h, 40, kLapY, 2, " ")) << "no lap";
  }
  ASSERT_TRUE(run_passes(3));
  expect_consecutive();
}

// Back leaves from any mode; the clock goes on from the time it showed when
// the stopwatch opened, not counting the time spent here.
TEST_F(Stopwatch, BackReturnsToTheMainScreenWithTheClockSetBack) {
  tap(kStartX, kStartY);
  h.run_for(s(12));
  touch(h, kBackX, kBackY);
  ASSERT_TRUE(wait_text(h, 178, 33, 2, "Ajustes", s(4))) << "the main screen again";
  h.run_for(ms(100));
  std::string now = screen_text(h, kClockX, kClockY, 8, 2);
  int opened = clock_seconds(opened_at_), back = clock_seconds(now);
  ASSERT_GE(opened, 0) << opened_at_;
  ASSERT_GE(back, 0) << now;
  EXPECT_GE(back, opened) << "opened at " << opened_at_ << ", back at " << now;
  EXPECT_LE(back - opened, 3) << "opened at " << opened_at_ << ", back at " << now << ", 12 s later";
}

}  // namespace
