#include <gtest/gtest.h>

#include <cmath>

#include "input_drivers.h"
#include "machine/calibration_operator.h"
#include "host/script/runner.h"
#include "screen.h"

namespace fwtest {
namespace {

using sim::CalibrationOperator;
constexpr std::uint32_t kTsOk = 1, kTsTimeout = 0xfe;

// Counts the times "Calibrando..." comes onto the screen, looking every 100 ms.
class CalibratingWatch {
 public:
  // The first look is scheduled in the body, when the flag and the counter are already set. The
  // event holds this object's address, so the object must stay where it is while a look is due.
  explicit CalibratingWatch(Harness& h) : h_(h), look_(h.board().sched, [this] { look(); }) {
    look_.schedule_in(ms(100));
  }
  int shown() const { return shown_; }

 private:
  void look() {
    bool now = screen_text(h_, 100, 112, 13, 1) == "Calibrando...";
    // Counts only the change from absent to present, so a text that stays up for many looks counts
    // once. Two showings count as two only if a look falls in the gap between them.
    if (now && !was_) ++shown_;
    was_ = now;
    // Each look schedules the next, so the watch goes on for as long as virtual time runs.
    look_.schedule_in(ms(100));
  }
  Harness& h_;
  sim::Event look_;
  bool was_ = false;
  int shown_ = 0;
};

class TsTest : public InputDriverTest {
 protected:
  void SetUp() override {
    InputDriverTest::SetUp();
    // The board's own operator would touch the targets too and spoil the tests that aim or touch
    // by themselves.
    without_calibration_operator();
  }
  // Writes the firmware's limits directly, so the mapping can be tested with round numbers and
  // without running ts_init.
  void calibration(std::uint16_t vxmin, std::uint16_t vxmax, std::uint16_t vymin, std::uint16_t vymax) {
    h.set_global<std::uint16_t>("Vxmin", vxmin);
    h.set_global<std::uint16_t>("Vxmax", vxmax);
    h.set_global<std::uint16_t>("Vymin", vymin);
    h.set_global<std::uint16_t>("Vymax", vymax);
  }
  // Calibrates with an operator whose n-th touch lands where `aim` says.
  void calibrate(CalibrationOperator::Aim aim, int& touches, int& calibrating_shown) {
    auto& b = h.board();
    // The operator finds the targets by looking at the panel's image, and gets a null pointer
    // while the panel is dark. It and the watch act from the scheduler while ts_init runs, so both
    // must exist before the call, and their counts are read before they go.
    CalibrationOperator op(b.sched, b.touchscreen, [&b] { return b.lcd_panel.lit() ? b.lcd_panel.image().data() : nullptr; },
                           std::move(aim));
    CalibratingWatch watch(h);
    h.call("ts_init", {}, s(30));
    touches = op.touches();
    calibrating_shown = watch.shown();
  }
};

TEST_F(TsTest, Sample2CoordMapsAndClampsToTheScreen) {
  struct Case {
    std::uint16_t vx, vy, x, y;
  };
  // X is (Vx - 100) * 320 / 800 and Y is (850 - Vy) * 240 / 700, upside down because the reading
  // falls towards the bottom. A reading of 500, 500 gives 160, 120, and 103, 847 gives 1.2 and
  // 1.03, cut to 1, 1. Vx 900 would give 320 and is held at 319.
  calibration(100, 900, 150, 850);
  const Case cases[] = {
      {500, 500, 160, 120}, {900, 850, 319, 0},  {901, 149, 319, 239}, {99, 851, 0, 0},
      {100, 150, 0, 239},   {899, 151, 319, 239}, {102, 848, 0, 0},   {103, 847, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "Vx " << c.vx << " Vy " << c.vy);
    h.call("ts_sample2coord", {c.vx, c.vy, kData, kData + 2});
    EXPECT_EQ(scratch16(0), c.x);
    EXPECT_EQ(scratch16(1), c.y);
  }
}

TEST_F(TsTest, Sample2CoordWithoutARangeGivesTheEdge) {
  // Equal limits leave a range of zero to divide by. A reading on the limit must give 0, and one
  // step past it the far edge: Vx 501 gives 319 and Vy 399, being lower, gives 239.
  calibration(500, 500, 400, 400);
  h.call("ts_sample2coord", {500, 400, kData, kData + 2});
  EXPECT_EQ(scratch16(0), 0);
  EXPECT_EQ(scratch16(1), 0);
  h.call("ts_sample2coord", {501, 399, kData, kData + 2});
  EXPECT_EQ(scratch16(0), 319);
  EXPECT_EQ(scratch16(1), 239);
}

TEST_F(TsTest, PressedWhileThePenIsDown) {
  h.board().bus.write(0x01d2002c, 0xb0, 4);  // PDATE: plates in standby, as ts_init leaves them
  EXPECT_EQ(h.call("ts_pressed"), 0u);
  h.board().touchscreen.touch(10, 10);
  EXPECT_EQ(h.call("ts_pressed"), 1u);
  h.board().touchscreen.release();
  EXPECT_EQ(h.call("ts_pressed"), 0u);
}

// A touch before the handler goes in leaves a stale pen-down request: open
// drops it, so the handler runs for the next touch only, and no register
// access is refused on the way.
TEST_F(TsTest, OpenDropsAStaleTouchRequestAndTheHandlerRunsForTheNextTouch) {
  h.board().bus.write(0x01d2002c, 0xb0, 4);  // PDATE: plates in standby
  h.board().touchscreen.touch(10, 10);
  idle_for(ms(20));
  h.board().touchscreen.release();
  idle_for(ms(20));
  // Without a request really pending, the checks after ts_open would pass and prove nothing.
  ASSERT_NE(h.board().intc.pending() & (1u << sim::irq::kEint2), 0u) << "the stale request";
  h.call("ts_open", {counting_handler(1u << sim::irq::kEint2)});
  EXPECT_EQ(h.board().intc.pending() & (1u << sim::irq::kEint2), 0u);
  // Interrupts are let in only after the open, so a request that had survived it would now run the
  // handler and show in the count.
  set_irq(true);
  idle_for(ms(20));
  EXPECT_EQ(handled(), 0u) << "nothing for the touch made before";
  h.board().touchscreen.touch(10, 10);
  idle_for(ms(20));
  h.board().touchscreen.release();
  idle_for(ms(20));
  EXPECT_EQ(handled(), 1u);
  for (const auto& r : h.board().diag.reports()) ADD_FAILURE() << h.board().diag.format(r);
}

TEST_F(TsTest, TimeoutGetposWithoutATouchLeavesXAndY) {
  // Marks in both outputs, to show that neither is written when no touch comes.
  set_scratch16(0, 0xbeef);
  set_scratch16(1, 0xcafe);
  std::uint32_t r = 0;
  Time took = timed_call("ts_timeout_getpos", {kData, kData + 2, 500}, r);
  EXPECT_EQ(r, kTsTimeout);
  EXPECT_NEAR(sim::to_seconds(took), 0.5, 0.001);
  took = timed_call("ts_timeout_getpos", {kData, kData + 2, 0}, r);
  EXPECT_EQ(r, kTsTimeout) << "0 ms gives up at once";
  EXPECT_LT(took, ms(1));
  EXPECT_EQ(scratch16(0), 0xbeef);
  EXPECT_EQ(scratch16(1), 0xcafe);
}

TEST_F(TsTest, RejectedCalibrationIsRepeatedAndAnAcceptedOneLeavesTouchscreenAndAdcOff) {
  int touches = 0, shown = 0;
  // The first centre touch lands 12 pixels right of the target: mapped far outside 160 +- 5.
  calibrate(
      [](const CalibrationOperator::Target& t, int n) {
        CalibrationOperator::Point p = CalibrationOperator::centre(t);
        // Touches count from 0 and go on over the rounds, so 2 is the centre touch of the first
        // round only. The centre touch of the second round is number 5, lands on target and is
        // accepted, which makes 6 touches in all.
        if (n == 2) p.x += 12;
        return p;
      },
      touches, shown);
  EXPECT_EQ(touches, 6);
  EXPECT_EQ(shown, 2) << "\"Calibrando...\" again before the second round";
  EXPECT_EQ(h.call("ts_status"), 0u);
  EXPECT_EQ(h.call("adc_status"), 0u);
  EXPECT_TRUE(h.board().adc.peek("ADCCON") & sim::soc::Adc::kStandby);
  EXPECT_TRUE(h.board().lcd_panel.lit());
  idle_for(ms(50));  // the panel shows the cleared buffer from the next frame on
  // The 23 characters are the length and place of the prompt "Presione en el cuadrado".
  EXPECT_EQ(screen_text(h, 64, 128, 23, 1), std::string(23, ' ')) << "the screen is left clear";
  EXPECT_EQ(h.call("ts_status"), 0u);
  h.call("ts_on");
  EXPECT_EQ(h.call("ts_status"), 1u);
}

// With a quiet panel the raw readings of each pixel are known, so a centre
// touch can be placed where it maps to a chosen screen position.
class TsBoundaryTest : public TsTest {
 protected:
  long code_x(int px) { return std::lround(h.board().touchscreen.raw_x(px) / 1023.0 * 1023.0); }
  long code_y(int py) { return std::lround(h.board().touchscreen.raw_y(py) / 1023.0 * 1023.0); }
  // Where the firmware maps pixel p after the operator's corner touches.
  int mapped_x(int px) {
    long lo = code_x(2), hi = code_x(316);
    // The same sum as in ts_sample2coord, with the corner touches at pixels 2 and 316 as limits.
    // Pixels 2 to 316 are spread over 320 positions, so some positions have no pixel.
    return static_cast<int>((code_x(px) - lo) * 320 / (hi - lo));
  }
  int mapped_y(int py) {
    // The top reading is the larger one, so the differences are taken from it to stay positive.
    long top = code_y(2), bottom = code_y(236);
    return static_cast<int>((top - code_y(py)) * 240 / (top - bottom));
  }
  // Searches only the 40 pixels around the centre on each axis, and the last match wins. Gives
  // nothing if either axis has no pixel for the position.
  std::optional<CalibrationOperator::Point> pixel_mapped_to(int x, int y) {
    std::optional<int> px, py;
    for (int p = 140; p < 180; ++p)
      if (mapped_x(p) == x) px = p;
    for (int p = 100; p < 140; ++p)
      if (mapped_y(p) == y) py = p;
    if (!px || !py) return std::nullopt;
    return CalibrationOperator::Point{*px, *py};
  }
};

TEST_F(TsBoundaryTest, CentreCheckAcceptsOnlyWithinFivePixels) {
  struct Case {
    int x, y;
    bool accepted;
  };
  // Just inside and just outside 155..165 x 115..125, as far as this panel's
  // pixels reach (it maps no pixel to x 155 or y 120).
  const Case cases[] = {{165, 125, true}, {156, 115, true}, {166, 121, false}, {160, 114, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "centre mapped to (" << c.x << ", " << c.y << ")");
    h.board().touchscreen.set_noise(0);
    std::optional<CalibrationOperator::Point> aim = pixel_mapped_to(c.x, c.y);
    ASSERT_TRUE(aim) << "this panel maps no pixel there: choose a neighbour";
    int touches = 0, shown = 0;
    calibrate(
        [aim](const CalibrationOperator::Target& t, int n) { return n == 2 ? *aim : CalibrationOperator::centre(t); },
        touches, shown);
    EXPECT_EQ(touches, c.accepted ? 3 : 6);
    EXPECT_EQ(shown, c.accepted ? 1 : 2);
  }
}

using TsAutoTest = InputDriverTest;  // with the board's calibration operator

TEST_F(TsAutoTest, TouchAfterAutoCalibrationIsReadBackWithinTwoPixels) {
  h.call("ts_init", {}, s(30));
  ASSERT_TRUE(h.machine().calibration_operator());
  // Three touches are a single round, so the automatic operator was accepted at the first try.
  EXPECT_EQ(h.machine().calibration_operator()->touches(), 3);
  h.call("ts_on");
  const std::pair<int, int> points[] = {{100, 100}, {40, 200}, {160, 120}, {200, 30}};
  for (auto [x, y] : points) {
    SCOPED_TRACE(testing::Message() << "(" << x << ", " << y << ")");
    touch(h, x, y);
    h.call("ts_getpos", {kData, kData + 2}, s(2));
    EXPECT_NEAR(scratch16(0), x, 2);
    EXPECT_NEAR(scratch16(1), y, 2);
  }
}

// The read in steps, each step settled 10 ms as the caller's own timer would
// wait: X, Y, standby, then the samples to pixels. The pen reads as up while
// the plates measure and as down again in standby.
TEST_F(TsAutoTest, AReadInStepsGivesWhatGetposGives) {
  h.call("ts_init", {}, s(30));
  h.call("ts_on");
  const std::pair<int, int> points[] = {{100, 100}, {40, 200}, {200, 30}};
  for (auto [x, y] : points) {
    SCOPED_TRACE(testing::Message() << "(" << x << ", " << y << ")");
    touch(h, x, y, s(1));
    h.run_for(ms(30));
    EXPECT_EQ(h.call("ts_pressed"), 1u);
    h.call("ts_measure", {0});  // TS_AXIS_X
    EXPECT_EQ(h.call("ts_pressed"), 0u) << "no pen-down sense while measuring";
    h.run_for(ms(10));
    const std::uint32_t vx = h.call("ts_sample");
    h.call("ts_measure", {1});  // TS_AXIS_Y
    h.run_for(ms(10));
    const std::uint32_t vy = h.call("ts_sample");
    h.call("ts_standby");
    h.run_for(ms(10));
    EXPECT_EQ(h.call("ts_pressed"), 1u) << "in standby the touch pulls PG2 low again";
    h.call("ts_position", {vx, vy, kData, kData + 2});
    EXPECT_NEAR(scratch16(0), x, 2);
    EXPECT_NEAR(scratch16(1), y, 2);
    h.board().touchscreen.release();
  }
}

TEST_F(TsAutoTest, GetpostimeMeasuresTheTouch) {
  h.call("ts_init", {}, s(30));
  h.call("ts_on");
  // The pen must still be down when touch returns, since ts_getpostime has to see the whole 400
  // ms.
  touch(h, 60, 70, ms(400));
  std::uint32_t r = 0;
  Time took = timed_call("ts_getpostime", {kData, kData + 2, kData + 4}, r);
  // The third output is the length of the touch in milliseconds. The call itself lasts about 400 +
  // 100 ms, with 1 ms of slack below.
  EXPECT_NEAR(scratch16(2), 400, 1);
  EXPECT_GE(took, ms(499)) << "returns 100 ms after the pen is lifted";
  EXPECT_NEAR(scratch16(0), 60, 2);
  EXPECT_NEAR(scratch16(1), 70, 2);
}

// The whole start-up, as main runs it.
TEST(StartUpCalibration, AutoReachesTheMainScreen) {
  Harness h;
  ASSERT_TRUE(wait_text(h, 178, 33, 2, "Ajustes", s(10)));
  EXPECT_EQ(h.machine().calibration_operator()->touches(), 3);
  EXPECT_EQ(h.call("ts_status"), 1u) << "main switches the touchscreen on after the calibration";
}

TEST(StartUpCalibration, ManualWaitsForTheUser) {
  Harness h(manual_calibration());
  EXPECT_EQ(h.machine().calibration_operator(), nullptr) << "manual: nobody touches for the user";
  ASSERT_TRUE(wait_text(h, 64, 128, 1, "Presione en el cuadrado", s(5)));
  // The prompt must outlast a long wait without touches, so the calibration neither gives up nor
  // goes on by itself.
  h.run_for(s(3));
  EXPECT_TRUE(screen_shows(h, 64, 128, 1, "Presione en el cuadrado"));
}

TEST(StartUpCalibration, ExampleScriptCalibratesByHand) {
  Harness h(manual_calibration());
  // The script is run in steps of 100 ms and each line it reports fails the test. The 20 s limit
  // keeps a script that does not finish from holding the test for ever.
  sim::host::ScriptRunner script(h.engine(),
                                 sim::host::load_script(std::string(TEST_SOURCE_DIR) +
                                                        "/../scripts/examples/calibrate-manual.txt"),
                                 [](const std::string& line) { ADD_FAILURE() << line; });
  while (!script.finished() && !script.quit() && h.now() < s(20)) script.advance(h.now() + ms(100));
  EXPECT_EQ(script.failures(), 0);
  EXPECT_TRUE(screen_shows(h, 178, 33, 2, "Ajustes"));
}

}  // namespace
}  // namespace fwtest
