/*
 * Drives the simulated push buttons and checks what the firmware's button functions return, how
 * long they take in virtual time, and how the button interrupt is installed. The fixture runs
 * pbs_init after the base set-up. Presses are arranged before a blocking call starts, because the
 * test itself cannot act until that call returns.
 */
#include <gtest/gtest.h>

#include "input_drivers.h"

namespace fwtest {
namespace {

// Button codes, then the two results that stand for no button: kFailure for nothing usable
// pressed, kTimeout for a wait that ran out.
constexpr std::uint32_t kLeft = 0x40, kRight = 0x80, kFailure = 0xff, kTimeout = 0xfe;
using PB = sim::board::PushButtons::Button;

class PbsTest : public InputDriverTest {
 protected:
  void SetUp() override {
    InputDriverTest::SetUp();
    h.call("pbs_init", {}, s(2));
  }
  sim::board::PushButtons& pbs() { return h.board().push_buttons; }
};

TEST_F(PbsTest, ScanAndPressed) {
  struct Case {
    bool left, right;
    std::uint32_t scan, pressed;
  };
  // With both buttons down, the left one wins the scan.
  const Case cases[] = {
      {false, false, kFailure, 0}, {true, false, kLeft, 1}, {false, true, kRight, 1}, {true, true, kLeft, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "left " << c.left << " right " << c.right);
    if (c.left) pbs().press(PB::kLeft);
    if (c.right) pbs().press(PB::kRight);
    EXPECT_EQ(h.call("pb_scan"), c.scan);
    EXPECT_EQ(h.call("pb_pressed"), c.pressed);
    pbs().release(PB::kLeft);
    pbs().release(PB::kRight);
  }
}

TEST_F(PbsTest, GetcharWaitsForTheReleasePlus100ms) {
  button(h, Button::kRight, ms(700));
  std::uint32_t code = 0;
  Time took = timed_call("pb_getchar", {}, code);
  EXPECT_EQ(code, kRight);
  // 700 ms of hold plus 100 ms after the release is 800 ms; the bounds leave a little room for
  // polling.
  EXPECT_GE(took, ms(799));
  EXPECT_LT(took, ms(803));
}

TEST_F(PbsTest, TooShortAPressIsAFailure) {
  button(h, Button::kLeft, ms(5));
  EXPECT_EQ(h.call("pb_getchar"), kFailure);
}

TEST_F(PbsTest, GetchartimeMeasuresTheHold) {
  button(h, Button::kLeft, ms(1200));
  EXPECT_EQ(h.call("pb_getchartime", {kData}, s(3)), kLeft);
  EXPECT_NEAR(scratch16(0), 1200, 1);
}

TEST_F(PbsTest, TimeoutGetchar) {
  std::uint32_t r = 0;
  Time took = timed_call("pb_timeout_getchar", {250}, r);
  EXPECT_EQ(r, kTimeout);
  EXPECT_NEAR(sim::to_seconds(took), 0.250, 0.001);

  took = timed_call("pb_timeout_getchar", {0}, r);
  EXPECT_EQ(r, kTimeout) << "0 ms gives up at once";
  EXPECT_LT(took, ms(1));

  // The press comes 100 ms into the call, inside its 250 ms limit, so the code is returned instead
  // of a timeout.
  ScriptedInputs later(h, "+100ms button left");
  EXPECT_EQ(h.call("pb_timeout_getchar", {250}), kLeft);
}

TEST_F(PbsTest, OpenDropsStaleRequestsAndTheButtonInterruptsThroughEint4567) {
  // A press before the handler is installed leaves only stale flags behind.
  button(h, Button::kLeft, ms(10));
  // Outlasts the 10 ms press, so that its release has also happened before pbs_open runs.
  idle_for(ms(20));
  std::uint32_t isr = h.symbol("isr_PB_dummy");  // any address will do: only the slot is checked
  h.call("pbs_open", {isr});
  EXPECT_EQ(h.board().intc.pending() & (1u << sim::irq::kEint4567), 0u);
  EXPECT_EQ(h.read32(0x0c7fff74), isr);
  button(h, Button::kRight, ms(10));
  EXPECT_NE(h.board().intc.pending() & (1u << sim::irq::kEint4567), 0u);
  h.call("pbs_close");
  EXPECT_EQ(h.read32(0x0c7fff74), h.symbol("isr_PB_dummy"));
}

}  // namespace
}  // namespace fwtest
