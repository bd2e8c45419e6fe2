/*
 * Checks a simulated operator that looks at the LCD picture at intervals, finds a calibration
 * square and touches it on the touchscreen model. The tests draw into a plain picture buffer,
 * advance the scheduler by whole look periods and read back the contact point and the number of
 * touches. The search itself is a static function and is tested without any time passing. Picture,
 * touchscreen and scheduler are shared by the fixture's operator and by a second one that a test
 * may add.
 */
#include "machine/calibration_operator.h"

#include <gtest/gtest.h>

#include <vector>

namespace sim {
namespace {

constexpr int kW = board::Touchscreen::kWidth, kH = board::Touchscreen::kHeight;
constexpr std::uint8_t kBlack = 0xf;

class CalibrationOperatorTest : public ::testing::Test {
 public:
  void clear() { std::fill(picture.begin(), picture.end(), 0); }
  // There is no range check: x and y must lie inside the picture.
  void put(int x, int y, std::uint8_t level = kBlack) { picture[static_cast<std::size_t>(y * kW + x)] = level; }
  // lcd_draw_box(x, y, x + 5, y + 5, BLACK, 1)
  void square(int x0, int y0, int side = 6) {
    for (int i = 0; i < side; ++i) {
      put(x0 + i, y0);
      put(x0 + i, y0 + side - 1);
      put(x0, y0 + i);
      put(x0 + side - 1, y0 + i);
    }
  }
  // Relative to now, so successive calls add up.
  void run_for(Time t) { sched.advance_to(sched.now() + t); }

  Scheduler sched;
  std::array<Pin, 4> pe;
  Pin g2;
  board::Touchscreen ts{sched, {&pe[0], &pe[1], &pe[2], &pe[3]}, g2, 1};
  std::vector<std::uint8_t> picture = std::vector<std::uint8_t>(kW * kH, 0);
  bool blank = false;
  // Declared last, since its callback reads picture and blank and it holds on to the scheduler and
  // the touchscreen. A null picture stands for an LCD that shows nothing.
  CalibrationOperator op{sched, ts, [this] { return blank ? nullptr : picture.data(); }};
};

TEST_F(CalibrationOperatorTest, FindsTheThreeCalibrationTargets) {
  const CalibrationOperator::Target targets[] = {{0, 0}, {314, 234}, {158, 118}};
  for (auto t : targets) {
    clear();
    // The prompt's letters are no target.
    for (int x = 64; x < 64 + 23 * 8; x += 3) put(x, 130);
    square(t.x, t.y);
    EXPECT_EQ(CalibrationOperator::find_target(picture.data(), kW, kH), t) << t.x << "," << t.y;
  }
}

TEST_F(CalibrationOperatorTest, WhatIsNotOneClearTarget) {
  struct Case {
    const char* what;
    std::function<void(CalibrationOperatorTest&)> draw;
  };
  const Case cases[] = {
      {"nothing", [](auto&) {}},
      {"a bigger box", [](auto& f) { f.square(100, 100, 40); }},
      {"a 5 x 5 box", [](auto& f) { f.square(100, 100, 5); }},
      {"a filled square", [](auto& f) {
         // The outline is right, but the inside has to be empty too.
         for (int y = 0; y < 6; ++y)
           for (int x = 0; x < 6; ++x) f.put(50 + x, 50 + y);
       }},
      {"a square touching other ink", [](auto& f) {
         // The square covers columns 50 to 55, so ink at column 56 touches its right edge.
         f.square(50, 50);
         f.put(56, 52);
       }},
      {"two squares", [](auto& f) {
         // Each would do alone; with both on screen there is no single answer.
         f.square(0, 0);
         f.square(314, 234);
       }},
  };
  for (const Case& c : cases) {
    clear();
    c.draw(*this);
    EXPECT_FALSE(CalibrationOperator::find_target(picture.data(), kW, kH)) << c.what;
  }
  EXPECT_FALSE(CalibrationOperator::find_target(nullptr, kW, kH));
}

TEST_F(CalibrationOperatorTest, TouchesEachTargetOnceAtItsCentre) {
  square(314, 234);
  run_for(CalibrationOperator::kLookEvery);
  ASSERT_TRUE(ts.touched());
  // The centre of a 6-pixel square rounds down to 2 pixels from its corner: 314 + 2 = 316.
  EXPECT_EQ(ts.contact_x(), 316);
  EXPECT_EQ(ts.contact_y(), 236);
  run_for(CalibrationOperator::kHold);
  EXPECT_FALSE(ts.touched()) << "lifted after the hold";
  run_for(2 * kSecond);
  EXPECT_EQ(op.touches(), 1) << "the same target, still shown, is not touched again";

  clear();
  // One look at an empty screen is what makes the same square count as new.
  run_for(CalibrationOperator::kLookEvery);
  square(314, 234);  // shown again after a gap: a new request
  run_for(CalibrationOperator::kLookEvery);
  EXPECT_EQ(op.touches(), 2);
}

TEST_F(CalibrationOperatorTest, WaitsForTheLcdAndStopsWhenNoTargetFollows) {
  blank = true;
  square(0, 0);
  // Time without a picture does not make the operator give up: it still touches once the picture
  // comes.
  run_for(10 * kSecond);
  EXPECT_EQ(op.touches(), 0);
  blank = false;
  run_for(CalibrationOperator::kLookEvery);
  EXPECT_EQ(op.touches(), 1);
  clear();
  // One look period more, because the end is noticed at a look. Being done is final, so the square
  // drawn next is ignored.
  run_for(CalibrationOperator::kDoneAfter + CalibrationOperator::kLookEvery);
  EXPECT_TRUE(op.done());
  square(158, 118);
  run_for(kSecond);
  EXPECT_EQ(op.touches(), 1);
}

TEST_F(CalibrationOperatorTest, AimDecidesWhereTheFingerLands) {
  // The aim function gets the target and the number of touches already made, so the finger lands
  // at 100 + 2 = 102 first and at 112 the second time.
  CalibrationOperator missing{sched, ts, [this] { return picture.data(); },
                              [](const CalibrationOperator::Target& t, int n) {
                                return CalibrationOperator::Point{t.x + 2 + 10 * n, t.y + 2};
                              }};
  blank = true;  // keep the fixture's own operator out of it
  square(100, 100);
  run_for(CalibrationOperator::kLookEvery);
  EXPECT_EQ(ts.contact_x(), 102);
  clear();
  run_for(CalibrationOperator::kLookEvery);
  square(100, 100);
  run_for(CalibrationOperator::kLookEvery);
  EXPECT_EQ(ts.contact_x(), 112);
  EXPECT_EQ(missing.touches(), 2);
}

TEST_F(CalibrationOperatorTest, LeavesAHeldTouchAlone) {
  // The test never lifts this contact, and the operator must neither move it nor count a touch of
  // its own.
  ts.touch(10, 10);
  square(158, 118);
  run_for(kSecond);
  EXPECT_EQ(op.touches(), 0);
  EXPECT_EQ(ts.contact_x(), 10);
}

}  // namespace
}  // namespace sim
