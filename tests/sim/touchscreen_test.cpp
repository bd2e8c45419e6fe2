/*
 * Drives a simulated resistive touch panel through its four plate pins and checks what comes back
 * on two analogue inputs and one pen line. A test sets a plate pattern, puts a finger down with
 * touch() or touch_for(), then reads ain_x() and ain_y() as fractions of full scale or watches g2,
 * which is low while a touch is detected. The pattern decides which of the three outputs responds,
 * so pins and touch must both be set before a reading means anything. Timed touches end on the
 * shared scheduler, which moves only when a test advances it.
 */
#include "board/touchscreen.h"

#include <gtest/gtest.h>

namespace sim::board {
namespace {

constexpr double kFullScale = 1023.0;

class TouchscreenTest : public ::testing::Test {
 protected:
  // Port E pins 7..4 as PDATE bits 7..4 (the driver writes 0xb0, 0x60, 0x90).
  void plates(unsigned pdate) {
    // pe[0] takes bit 4 and pe[3] bit 7, so 0x60 drives pe[1] and pe[2] high and pe[0] and pe[3]
    // low.
    for (int i = 0; i < 4; ++i) pe[i].port_drive(true, (pdate >> (4 + i)) & 1);
  }
  double counts(double level) { return level * kFullScale; }

  // The scheduler and pins stand before ts because members are built in this order and ts is
  // constructed from them.
  Scheduler sched;
  std::array<Pin, 4> pe;
  Pin g2;
  Touchscreen ts{sched, {&pe[0], &pe[1], &pe[2], &pe[3]}, g2, 7};
};

TEST_F(TouchscreenTest, OnlyTheRightPlatePatternPutsAVoltageOnEachInput) {
  struct Case {
    unsigned pdate;
    bool x_on_ain1, y_on_ain0, pen_low;
  };
  const Case cases[] = {
      {0xb0, false, false, true},  // standby
      {0x60, true, false, false},  // X
      {0x90, false, true, false},  // Y
      {0xf0, false, false, false}, {0x00, false, false, false}, {0x70, false, false, false},
      {0x30, false, false, false}, {0x50, false, false, false},
  };
  // The finger is down before any pattern is driven, so each case shows the outputs following the
  // pins alone.
  ts.touch(160, 120);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "PDATE " << std::hex << c.pdate);
    plates(c.pdate);
    EXPECT_EQ(ts.ain_x() > 0, c.x_on_ain1);
    EXPECT_EQ(ts.ain_y() > 0, c.y_on_ain0);
    EXPECT_EQ(!g2.level(), c.pen_low);
  }
  ts.release();
  for (const Case& c : cases) {
    plates(c.pdate);
    EXPECT_EQ(ts.ain_x(), 0.0);
    EXPECT_EQ(ts.ain_y(), 0.0);
    EXPECT_TRUE(g2.level());
  }
}

TEST_F(TouchscreenTest, PenDownGivesOneFallingEdgeInStandby) {
  int falls = 0;
  g2.on_change([&](bool high) { falls += !high; });
  plates(0xb0);
  ts.touch(10, 10);
  EXPECT_EQ(falls, 1);
  ts.touch(20, 20);  // moving the finger is no new touch
  EXPECT_EQ(falls, 1);
  ts.release();
  EXPECT_TRUE(g2.level());
}

TEST_F(TouchscreenTest, UndrivenPlatesMeasureNothing) {
  ts.touch(100, 100);
  EXPECT_EQ(ts.plates(), Touchscreen::Plates::kOther);
  EXPECT_TRUE(g2.level());
}

TEST_F(TouchscreenTest, RawReadingsLikeAPanel) {
  const auto& e = ts.edges();
  for (double edge : {e.left, e.bottom}) EXPECT_NEAR(edge, 100, Touchscreen::kEdgeSpread);
  for (double edge : {e.right, e.top}) EXPECT_NEAR(edge, 900, Touchscreen::kEdgeSpread);
  EXPECT_LT(ts.raw_x(0), ts.raw_x(160));
  EXPECT_LT(ts.raw_x(160), ts.raw_x(319));
  EXPECT_GT(ts.raw_y(0), ts.raw_y(120)) << "Y grows upwards";
  EXPECT_GT(ts.raw_y(120), ts.raw_y(239));
}

TEST_F(TouchscreenTest, SamplesAreNoisyWithinAFewCounts) {
  ts.touch(200, 50);
  plates(0x60);
  // Both limits start outside any possible count, so the first sample replaces them.
  double lo = 1e9, hi = -1e9;
  for (int i = 0; i < 200; ++i) {
    double c = counts(ts.ain_x());
    lo = std::min(lo, c);
    hi = std::max(hi, c);
  }
  EXPECT_GE(lo, ts.raw_x(200) - Touchscreen::kNoise);
  EXPECT_LE(hi, ts.raw_x(200) + Touchscreen::kNoise);
  EXPECT_GT(hi - lo, 0.5) << "some noise";

  ts.set_noise(0);
  for (int i = 0; i < 20; ++i) EXPECT_DOUBLE_EQ(counts(ts.ain_x()), ts.raw_x(200));
}

TEST_F(TouchscreenTest, SeedFixesOffsetsAndNoise) {
  std::array<Pin, 4> pe2;
  Pin g2b;
  Touchscreen same{sched, {&pe2[0], &pe2[1], &pe2[2], &pe2[3]}, g2b, 7};
  Touchscreen other{sched, {&pe2[0], &pe2[1], &pe2[2], &pe2[3]}, g2b, 8};
  EXPECT_EQ(same.edges().left, ts.edges().left);
  EXPECT_EQ(same.edges().top, ts.edges().top);
  const auto& a = ts.edges();
  const auto& b = other.edges();
  // One or more edges may coincide between two seeds; only all four being equal fails.
  EXPECT_FALSE(a.left == b.left && a.right == b.right && a.bottom == b.bottom && a.top == b.top);

  plates(0x60);
  // plates() reaches only pe, so the second panel's pins get the same pattern by hand.
  for (int i = 0; i < 4; ++i) pe2[i].port_drive(true, (0x60 >> (4 + i)) & 1);
  ts.touch(50, 60);
  same.touch(50, 60);
  // Neither panel has been sampled yet, so both noise sequences are compared from their first
  // value.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(ts.ain_x(), same.ain_x());
}

TEST_F(TouchscreenTest, TimedTouchLiftsAfterItsHoldUnlessReplaced) {
  plates(0xb0);
  ts.touch_for(30, 40, 150 * kMillisecond);
  sched.advance_to(149 * kMillisecond);
  EXPECT_FALSE(g2.level());
  sched.advance_to(150 * kMillisecond);
  EXPECT_TRUE(g2.level());

  ts.touch_for(30, 40, 100 * kMillisecond);
  ts.touch(50, 50);  // held by hand now: the timed lift is void
  // The second timed touch began at 150 ms and would have lifted at 250 ms; 400 ms is well past
  // that.
  sched.advance_to(400 * kMillisecond);
  EXPECT_TRUE(ts.touched());
}

TEST_F(TouchscreenTest, OffScreenTouchIsRefused) {
  EXPECT_THROW(ts.touch(320, 0), std::out_of_range);
  EXPECT_THROW(ts.touch(0, -1), std::out_of_range);
}

}  // namespace
}  // namespace sim::board
