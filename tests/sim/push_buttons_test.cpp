/*
 * Presses and releases two modelled buttons and reads the levels of their pins. A pressed button
 * pulls its pin low, but a level driven by the port wins over it. Timed presses end through the
 * scheduler, so simulated time must be advanced for the release to happen.
 */
#include "board/push_buttons.h"

#include <gtest/gtest.h>

namespace sim::board {
namespace {

using Button = PushButtons::Button;

TEST(PushButtonsTest, PressedButtonPullsItsPinLowUntilReleased) {
  Scheduler sched;
  Pin left, right;
  PushButtons pb{sched, left, right};
  int left_edges = 0;
  // Adds 1 on a change to low and 0 on a change to high, so the later release is not counted.
  left.on_change([&](bool high) { left_edges += !high; });

  pb.press(Button::kLeft);
  EXPECT_FALSE(left.level());
  EXPECT_TRUE(right.level());
  EXPECT_TRUE(pb.pressed(Button::kLeft));
  pb.press(Button::kRight);
  EXPECT_FALSE(right.level());
  pb.release(Button::kLeft);
  EXPECT_TRUE(left.level());
  EXPECT_FALSE(right.level());
  EXPECT_FALSE(pb.pressed(Button::kLeft));
  EXPECT_EQ(left_edges, 1) << "one clean falling edge: no bounce";
}

TEST(PushButtonsTest, AnOutputPinIsNotOverriddenByTheButton) {
  Scheduler sched;
  Pin left, right;
  PushButtons pb{sched, left, right};
  left.port_drive(true, true);
  pb.press(Button::kLeft);
  EXPECT_TRUE(left.level());
  left.port_drive(false, true);  // back to input: the button is seen
  EXPECT_FALSE(left.level());
}

TEST(PushButtonsTest, TimedPressIsReleasedAfterItsHold) {
  Scheduler sched;
  Pin left, right;
  PushButtons pb{sched, left, right};
  pb.press_for(Button::kRight, 150 * kMillisecond);
  // One millisecond before the end the pin must still be low; the release falls exactly on 150 ms.
  sched.advance_to(149 * kMillisecond);
  EXPECT_FALSE(right.level());
  sched.advance_to(150 * kMillisecond);
  EXPECT_TRUE(right.level());
  EXPECT_FALSE(pb.pressed(Button::kRight));
}

}  // namespace
}  // namespace sim::board
