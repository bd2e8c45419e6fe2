// The stopwatch screen, opened from the main screen's "C" button: start,
// laps, pause, resume, reset and back, all by touch; the reading in steps of
// 9 hundredths, one a running pass, paced by the board's timer so that it
// keeps virtual time. A touch acts once released, at the moment it began.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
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
constexpr int kWrap = 100 * 60 * 100;  // the reading's minutes have two digits: it wraps at 100 minutes
constexpr Time kHundredth = ms(10);
constexpr Time kPass = kStep * kHundredth;
// A reading is drawn a little after its time has come: the hundredths
// count from the one after the press began, and the eight cells take a
// while to draw. At the default cycle model, well under 40 ms. The first
// pass after a touch has been taken draws the reading the running time has
// reached, at whatever point of its step: up to a pass later.
constexpr Time kLag = ms(40);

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
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", total / 6000, total / 100 % 60, total % 100);
  return buf;
}

double seconds(Time t) { return sim::to_seconds(t); }

// A board at the stopwatch screen, and every reading it draws with the
// virtual time at which it was drawn.
class StopwatchBoard {
 public:
  explicit StopwatchBoard(const sim::Machine::Options& options = sim::Machine::Options()) : h(options) {
    const sim::ElfImage& image = h.machine().image();
    for (const char* name : {"sw_delay_ms", "busy_wait"}) {
      if (auto sym = image.find(name)) waits_.push_back(*sym);
    }
    EXPECT_FALSE(waits_.empty());
  }
  bool open() {
    if (!wait_text(h, kClockX, kClockY, 2, "12:00:0", kStartUp)) return false;
    opened_at = screen_text(h, kClockX, kClockY, 8, 2);
    touch(h, kOpenX, kOpenY);
    return wait_text(h, 24, 22, 2, "<--", s(2));
  }

  // The CPU is in a busy wait, so the reading on screen is complete: a
  // running pass draws it, then waits 5 ms.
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
  // A touch, and the time the screen needs to take it: 100 ms after the pen
  // is lifted, then the pass that is running. The pen-down time.
  Time tap(int x, int y, Time hold = kDefaultHold) {
    Time at = h.now();
    touch(h, x, y, hold);
    run_sampling(hold + ms(300));
    return at;
  }
  void tap_quiet(int x, int y) {
    touch(h, x, y);
    h.run_for(kDefaultHold + ms(300));
  }
  // Starts the stopwatch; the running time counts from this touch.
  void start() { started_at = tap(kStartX, kStartY); }

  // Every reading from `from` on was drawn on time: its count of hundredths
  // after the start touch, and at most a pass and kLag later.
  ::testing::AssertionResult on_time(std::size_t from) {
    for (std::size_t i = from; i < readings.size(); ++i) {
      Time due = started_at + static_cast<Time>(readings[i]) * kHundredth;
      if (times[i] < due || times[i] > due + kPass + kLag)
        return ::testing::AssertionFailure()
               << reading_text(readings[i]) << " drawn " << seconds(times[i] - started_at) << " s after the start";
    }
    return ::testing::AssertionSuccess();
  }
  // From `from` on every reading is the one before plus one step.
  ::testing::AssertionResult consecutive(std::size_t from) {
    for (std::size_t i = from + 1; i < readings.size(); ++i)
      if (readings[i] != readings[i - 1] + kStep)
        return ::testing::AssertionFailure()
               << reading_text(readings[i - 1]) << " was followed by " << reading_text(readings[i]);
    return ::testing::AssertionSuccess();
  }
  // Every reading grows by whole steps: one a pass, more after a touch.
  ::testing::AssertionResult whole_steps(std::size_t from) {
    for (std::size_t i = from + 1; i < readings.size(); ++i)
      if (readings[i] <= readings[i - 1] || (readings[i] - readings[i - 1]) % kStep != 0)
        return ::testing::AssertionFailure()
               << reading_text(readings[i - 1]) << " was followed by " << reading_text(readings[i]);
    return ::testing::AssertionSuccess();
  }

  Harness h;
  std::vector<int> readings;
  std::vector<Time> times;
  std::string opened_at;
  Time started_at = 0;

 private:
  std::vector<sim::Symbol> waits_;
};

class Stopwatch : public ::testing::Test, public StopwatchBoard {
 protected:
  void SetUp() override { ASSERT_TRUE(open()) << "the stopwatch opens"; }

  // Neither the left nor the right button's letter: the reset state.
  void expect_no_letters() {
    for (int lx : {kLeftLetterX, kRightLetterX})
      for (const char* l : {"V", "S", "D", "P"}) EXPECT_NE(screen_text(h, lx, kLetterY, 1, 2), l) << "at x " << lx;
  }
  // Touches the left zone while running, just after a reading was drawn,
  // and waits until lap `n` is drawn. The reading it took, the lap before's
  // (`previous`) plus the lap time shown, is that of the moment of the
  // press: the one on the screen, or the next step.
  int take_lap(int n, int previous, Time hold = kDefaultHold) {
    EXPECT_TRUE(run_passes(1));
    const int shown = readings.back();
    touch(h, kLeftX, kLeftY, hold);
    EXPECT_TRUE(run_until(
        [&] {
          return buffer_text(h, 60, kLapY, 1, 2) == std::to_string(n) && hundredths(buffer_text(h, 120, kLapY, 8, 2)) >= 0;
        },
        hold + s(1), "lap " + std::to_string(n)));
    EXPECT_TRUE(run_passes(1));  // the lap line drawn whole
    const int lap = (previous + hundredths(buffer_text(h, 120, kLapY, 8, 2))) % kWrap;
    EXPECT_GE(lap, shown) << reading_text(lap) << " taken when " << reading_text(shown) << " was shown";
    EXPECT_LE(lap, shown + kStep) << reading_text(lap) << " taken when " << reading_text(shown) << " was shown";
    return lap;
  }
  void expect_lap(int n, int since) {
    EXPECT_TRUE(buffer_shows(h, 40, kLapY, 2, "V"));
    EXPECT_TRUE(buffer_shows(h, 60, kLapY, 2, std::to_string(n)));
    EXPECT_TRUE(buffer_shows(h, 100, kLapY, 2, "+"));
    EXPECT_TRUE(buffer_shows(h, 120, kLapY, 2, reading_text(since)));
  }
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

// The reading grows by 9 hundredths a pass, and a pass lasts 90 ms of the
// board's time: each reading is drawn when its time has come. The time the
// start touch was held and its release debounce count: the first running
// pass catches up on them.
TEST_F(Stopwatch, EveryRunningPassAddsNineHundredthsAndLastsNinetyMilliseconds) {
  start();
  EXPECT_TRUE(screen_shows(h, kLeftLetterX, kLetterY, 2, "V"));
  EXPECT_TRUE(screen_shows(h, kRightLetterX, kLetterY, 2, "S"));
  ASSERT_TRUE(run_passes(30));
  EXPECT_EQ(readings.front() % kStep, 0);
  EXPECT_GE(readings.front(), 2 * kStep) << "the held start touch counted";
  EXPECT_TRUE(consecutive(0));
  EXPECT_TRUE(on_time(0));
  // After the catching up every pass is on its step's time.
  for (std::size_t i = 2; i < readings.size(); ++i)
    EXPECT_LE(times[i] - started_at - static_cast<Time>(readings[i]) * kHundredth, kLag) << reading_text(readings[i]);
  // 0:0:99, then the step carries into the seconds.
  std::size_t i = 0;
  while (i < readings.size() && readings[i] != 99) ++i;
  ASSERT_LT(i + 1, readings.size());
  EXPECT_EQ(reading_text(readings[i + 1]), "00:01:08");
  Time per_pass = (times.back() - times[2]) / (times.size() - 3);
  EXPECT_GE(per_pass, kPass - ms(1));
  EXPECT_LE(per_pass, kPass + ms(1));
}

TEST_F(Stopwatch, SixtySecondsCarryIntoTheMinutes) {
  start();
  constexpr int kLastOfMinute = 5994;  // 00:59:94, 666 steps
  ASSERT_TRUE(run_until([&] { return !readings.empty() && readings.back() > kLastOfMinute; }, s(62), "a minute"));
  EXPECT_TRUE(consecutive(1));
  ASSERT_GE(readings.size(), 2u);
  EXPECT_EQ(reading_text(readings[readings.size() - 2]), "00:59:94");
  EXPECT_EQ(reading_text(readings.back()), "01:00:03");
  EXPECT_TRUE(on_time(1));
}

// A lap shows its number and the time since the lap before; pausing and
// resuming keep both. The touches lose no running time.
TEST_F(Stopwatch, LapsShowTheTimeSinceThePreviousLap) {
  start();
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
      readings.clear();
      times.clear();
      ASSERT_TRUE(run_passes(3));
    }
    lap_at[lap - 1] = take_lap(lap, lap == 1 ? 0 : lap_at[lap - 2]);
    expect_lap(lap, lap == 1 ? lap_at[0] : lap_at[lap - 1] - lap_at[lap - 2]);
    ASSERT_TRUE(run_passes(15 + 11 * lap));
  }
  EXPECT_TRUE(whole_steps(0));
}

// A lap touch held for a second: the reading does not stand still for it.
// Once the touch is taken the reading is where the running time is.
TEST_F(Stopwatch, ALapTouchHeldForASecondLosesNothing) {
  start();
  ASSERT_TRUE(run_passes(20));
  int lap = take_lap(1, 0, s(1));
  expect_lap(1, lap);
  ASSERT_TRUE(run_passes(10));
  EXPECT_TRUE(whole_steps(1));
  EXPECT_TRUE(on_time(1)) << "no time lost to the held touch";
  EXPECT_GT(readings.back() - lap, 100) << "more than the second held went on counting";
}

TEST_F(Stopwatch, PauseHoldsTheReadingAndResumeGoesOnFromIt) {
  start();
  ASSERT_TRUE(run_passes(10));
  tap(kRightX, kRightY);
  EXPECT_TRUE(screen_shows(h, kLeftLetterX, kLetterY, 2, "D"));
  EXPECT_TRUE(screen_shows(h, kRightLetterX, kLetterY, 2, "P"));
  std::string held = screen_text(h, kReadingX, kReadingY, 8, 2);
  h.run_for(s(2));
  EXPECT_TRUE(screen_shows(h, kReadingX, kReadingY, 2, held)) << "paused";
  std::size_t before = readings.size();
  Time resumed = tap(kRightX, kRightY, s(1));
  EXPECT_TRUE(screen_shows(h, kLeftLetterX, kLetterY, 2, "V"));
  EXPECT_TRUE(screen_shows(h, kRightLetterX, kLetterY, 2, "S"));
  ASSERT_TRUE(run_passes(10));
  // On from the held reading by whole steps, from the resume's press.
  ASSERT_GT(readings.size(), before);
  EXPECT_GE(readings[before], hundredths(held));
  EXPECT_EQ((readings[before] - hundredths(held)) % kStep, 0);
  EXPECT_TRUE(whole_steps(before));
  // The resume counts from its touch, held for a second: nothing lost to it,
  // the part of a step done before the pause aside.
  Time since = times.back() - resumed;
  Time counted = static_cast<Time>(readings.back() - hundredths(held)) * kHundredth;
  EXPECT_GE(counted + kPass, since - kLag) << seconds(counted) << " s counted in " << seconds(since) << " s";
  EXPECT_LE(counted, since);
}

TEST_F(Stopwatch, ResetWhilePausedClearsReadingLapsAndButtons) {
  start();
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
  times.clear();
  start();
  ASSERT_TRUE(run_passes(5));
  EXPECT_TRUE(on_time(0)) << "from the new start";
  expect_lap(1, take_lap(1, 0));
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
  start();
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
  EXPECT_TRUE(whole_steps(1));
  EXPECT_TRUE(on_time(1));
}

// Taps on the right button while running (pause) and while paused
// (resume), of 60, 100 and 150 ms, at ten phases of the 90 ms pass: every one
// is taken, and the pause holds the reading of its press.
TEST_F(Stopwatch, EveryTapIsTakenWhateverItsLengthAndThePhaseOfThePass) {
  start();
  for (Time hold : {ms(60), ms(100), ms(150)}) {
    for (int phase = 0; phase < 10; ++phase) {
      SCOPED_TRACE(testing::Message() << sim::to_seconds(hold) * 1000 << " ms at " << phase * 9 << " ms of the pass");
      ASSERT_TRUE(run_passes(1));  // a reading has just been drawn: the pass waits
      const int shown = readings.back();
      run_sampling(phase * ms(9));
      touch(h, kRightX, kRightY, hold);
      ASSERT_TRUE(run_until([&] { return buffer_text(h, kLeftLetterX, kLetterY, 1, 2) == "D"; }, hold + ms(300),
                            "the pause"));
      h.run_for(ms(20));
      const int held = hundredths(buffer_text(h, kReadingX, kReadingY, 8, 2));
      EXPECT_GE(held, shown) << reading_text(held);
      EXPECT_LE(held, shown + 2 * kStep) << reading_text(held) << ": the reading of the press";
      touch(h, kRightX, kRightY, hold);
      ASSERT_TRUE(run_until([&] { return buffer_text(h, kLeftLetterX, kLetterY, 1, 2) == "V"; }, hold + ms(300),
                            "the resume"));
    }
  }
  ASSERT_TRUE(run_passes(2));
  EXPECT_TRUE(whole_steps(readings.size() - 2));
}

// Past 99 minutes the reading wraps whole: 99:59:9x is followed by
// 00:00:0x, every field in its place, and a lap across the wrap shows the
// time since the lap before.
TEST_F(Stopwatch, TheReadingWrapsAtAHundredMinutesAndLapsAcrossItStayRight) {
  start();
  const int first = take_lap(1, 0);
  // A hundred minutes less a second and a half go by at once: the running
  // time is timer 0's count of hundredths.
  const int jump = kWrap - first - 150;
  h.set_global<std::uint32_t>("centesimas", h.global<std::uint32_t>("centesimas") + jump);
  readings.clear();
  times.clear();
  ASSERT_TRUE(run_until([&] { return readings.size() >= 2 && readings.back() < readings[readings.size() - 2]; }, s(3),
                        "the wrap"));
  const int before = readings[readings.size() - 2], after = readings.back();
  EXPECT_GE(before, kWrap - kStep) << reading_text(before);
  EXPECT_EQ(after + kWrap - before, kStep) << reading_text(before) << " then " << reading_text(after);
  EXPECT_TRUE(buffer_shows(h, kReadingX, kReadingY, 2, reading_text(after)));
  ASSERT_TRUE(run_passes(5));
  const int second = take_lap(2, first);
  expect_lap(2, (second + kWrap - first) % kWrap);
  EXPECT_LT((second + kWrap - first) % kWrap, 60 * 100) << "under a minute since the first lap";
}

// A hundred quick laps, 60 ms taps a fifth of a second apart: none is lost,
// and from the 100th the number's third digit moves "+" and the lap time
// right instead of under them.
TEST_F(Stopwatch, AHundredQuickLapsAreAllCountedAndTheThirdDigitHasItsPlace) {
  start();
  for (int lap = 1; lap <= 100; ++lap) {
    touch(h, kLeftX, kLeftY, ms(60));
    run_sampling(ms(200));
  }
  h.run_for(ms(200));
  EXPECT_TRUE(buffer_shows(h, 40, kLapY, 2, "V"));
  EXPECT_TRUE(buffer_shows(h, 60, kLapY, 2, "100"));
  EXPECT_TRUE(buffer_shows(h, 100 + 16, kLapY, 2, "+"));
  const std::string time = buffer_text(h, 136, kLapY, 8, 2);
  EXPECT_GE(hundredths(time), 18) << time;
  EXPECT_LE(hundredths(time), 27) << time << ": 0.2 s since lap 99";
}

// Back leaves from any mode; the clock went on counting the time of day
// while the stopwatch was open.
TEST_F(Stopwatch, BackReturnsToTheMainScreenWithTheClockRunOn) {
  const Time opened = h.now();
  start();
  h.run_for(s(65));
  touch(h, kBackX, kBackY);
  ASSERT_TRUE(wait_text(h, 178, 33, 2, "Ajustes", s(4))) << "the main screen again";
  h.run_for(ms(100));
  std::string now = screen_text(h, kClockX, kClockY, 8, 2);
  int was = clock_seconds(opened_at), back = clock_seconds(now);
  ASSERT_GE(was, 0) << opened_at;
  ASSERT_GE(back, 0) << now;
  const int elapsed = static_cast<int>(seconds(h.now() - opened));
  EXPECT_GE(back - was, elapsed - 1) << "opened at " << opened_at << ", back at " << now;
  EXPECT_LE(back - was, elapsed + 2) << "opened at " << opened_at << ", back at " << now;
}

// Ten minutes of running: the reading shown just after 600 s of virtual time
// from the start touch is 10:00 and at most 60 hundredths more.
TEST_F(Stopwatch, TenMinutesRunningReadTenMinutes) {
  start();
  h.run_for(started_at + s(600) + ms(100) - h.now());
  const std::string shown = buffer_text(h, kReadingX, kReadingY, 8, 2);
  const int r = hundredths(shown);
  EXPECT_GE(r, 60000) << shown;
  EXPECT_LE(r, 60060) << shown;
}

// The cycle model changes how long the firmware's code takes, not the time
// the stopwatch keeps: over a minute its reading stays within 0.1 % of
// virtual time, at the fastest and the slowest model as at the default.
class StopwatchCycleModel : public ::testing::TestWithParam<unsigned> {};

TEST_P(StopwatchCycleModel, AMinuteRunningKeepsVirtualTime) {
  sim::Machine::Options options;
  options.board.cycles_per_instruction = GetParam();
  StopwatchBoard b(options);
  ASSERT_TRUE(b.open());
  b.start();
  b.run_sampling(s(2));
  ASSERT_GE(b.readings.size(), 3u);
  const int first = b.readings.back();
  const Time first_at = b.times.back();
  b.h.run_for(s(60));
  const std::size_t n = b.readings.size();
  ASSERT_TRUE(b.run_passes(1));
  ASSERT_GT(b.readings.size(), n);
  const Time elapsed = b.times.back() - first_at;
  const Time counted = static_cast<Time>(b.readings.back() - first) * kHundredth;
  const double error = (seconds(counted) - seconds(elapsed)) / seconds(elapsed);
  EXPECT_LT(std::abs(error), 0.001) << seconds(counted) << " s counted in " << seconds(elapsed) << " s";
  // And against the start touch itself.
  const Time since_start = b.times.back() - b.started_at;
  const Time reading = static_cast<Time>(b.readings.back()) * kHundredth;
  EXPECT_LE(reading, since_start);
  EXPECT_GE(reading + since_start / 1000, since_start) << "within 0.1 % of the time since the start touch";
}

INSTANTIATE_TEST_SUITE_P(Cpi, StopwatchCycleModel, ::testing::Values(3u, 6u, 12u),
                         [](const auto& info) { return std::to_string(info.param); });

}  // namespace
