/*
 * Calls the firmware's LED and segment display functions from the host and checks them against the
 * simulated board. The fixture runs leds_init after the base set-up, so a test starts with both
 * LEDs dark. Each expected LED state is checked twice, on the board and through led_status, so the
 * driver's own record cannot drift from the pins unnoticed.
 */
#include <gtest/gtest.h>

#include "input_drivers.h"

namespace fwtest {
namespace {

// Bit masks, so one call can take both: with only the right LED lit, toggling 1 | 2 leaves only
// the left one lit.
constexpr std::uint32_t kLeftLed = 1, kRightLed = 2;

class LedsTest : public InputDriverTest {
 protected:
  void SetUp() override {
    InputDriverTest::SetUp();
    h.call("leds_init");
  }
  // Port B output pins that are not LEDs (L3 lines and the like).
  std::vector<bool> other_pins() {
    std::vector<bool> v;
    for (int n : {4, 5, 7}) v.push_back(h.board().ports.pin('B', n).level());
    return v;
  }
  void expect(bool left, bool right) {
    EXPECT_EQ(led_lit(h, Led::kLeft), left);
    EXPECT_EQ(led_lit(h, Led::kRight), right);
    EXPECT_EQ(h.call("led_status", {kLeftLed}), left ? 1u : 0u);
    EXPECT_EQ(h.call("led_status", {kRightLed}), right ? 1u : 0u);
  }
};

TEST_F(LedsTest, DarkAfterInit) { expect(false, false); }

TEST_F(LedsTest, ToggleTwiceRestores) {
  h.call("led_toggle", {kLeftLed});
  expect(true, false);
  h.call("led_toggle", {kLeftLed});
  expect(false, false);
  // Going on and off again counts as one flash.
  EXPECT_EQ(h.board().leds.flashes(sim::board::Leds::Led::kLeft), 1u);
}

TEST_F(LedsTest, MasksAndTheRestOfPortB) {
  std::vector<bool> before = other_pins();
  h.call("led_on", {kLeftLed | kRightLed});
  expect(true, true);
  h.call("led_off", {kLeftLed});
  expect(false, true);
  h.call("led_toggle", {kLeftLed | kRightLed});
  expect(true, false);
  EXPECT_EQ(other_pins(), before);
}

TEST_F(LedsTest, SegsShowsTheLowNibble) {
  h.call("segs_init");
  EXPECT_EQ(segs_digit(h), std::nullopt);
  EXPECT_EQ(segs_lit(h), "");
  EXPECT_EQ(h.call("segs_status"), 0xffu);
  // The high nibble is dropped: 0x1a shows A, and segs_status returns 0xa.
  h.call("segs_putchar", {0x1a});
  EXPECT_EQ(segs_latch(h), 0x18);
  EXPECT_EQ(segs_digit(h), 0xa);
  EXPECT_EQ(segs_lit(h), "abcefg");
  EXPECT_EQ(h.call("segs_status"), 0xau);
  h.call("segs_putchar", {8});
  EXPECT_EQ(segs_latch(h), 0x10);
  h.call("segs_off");
  EXPECT_EQ(segs_latch(h), 0xff);
}

}  // namespace
}  // namespace fwtest
