// The input and indicator devices as the board wires them, driven through
// the registers the firmware uses: the right pins, inputs and lines.
#include <gtest/gtest.h>

#include "board/s3cev40.h"

namespace sim {
namespace {

constexpr std::uint32_t kPconb = 0x01d20008, kPdatb = 0x01d2000c, kPcone = 0x01d20028, kPdate = 0x01d2002c,
                        kPcong = 0x01d20040, kPdatg = 0x01d20044, kExtint = 0x01d20050, kExtintpnd = 0x01d20054;
constexpr std::uint32_t kAdccon = 0x01d40000, kAdcpsr = 0x01d40004, kAdcdat = 0x01d40008;
constexpr std::uint32_t kKeypad = 0x06000000;

class InputWiringTest : public ::testing::Test {
 protected:
  // Brings the ports to the state the firmware leaves them in, since the devices can only be seen
  // through pins that have the right function.
  InputWiringTest() {
    b = std::make_unique<Board>();
    b->diag.set_echo(false);
    // The start-up port set-up: PE4..7 outputs, PB9/10 outputs, PG0..7 EINT, falling edges.
    wr(kPcone, 0x255a9);
    wr(kPconb, 0x14f);
    // Ones in the port B latch keep both LEDs dark from the start, because they light on a low
    // pin.
    wr(kPdatb, 0xffffffff);
    wr(kPcong, 0xf5ff);
    wr(kExtint, 0x22000220);
  }
  // A fatal gtest assertion needs a function returning void, which is why this helper can use
  // ASSERT while rd() has to use EXPECT.
  void wr(std::uint32_t a, std::uint32_t v, unsigned w = 4) { ASSERT_TRUE(b->bus.write(a, v, w)); }
  std::uint32_t rd(std::uint32_t a, unsigned w = 4) {
    std::uint32_t v = 0;
    EXPECT_TRUE(b->bus.read(a, w, v));
    return v;
  }
  // The channel number goes in from bit 2 and bit 0 starts the conversion, so AIN1 is written as
  // 5. The result may be read only after the wait.
  std::uint32_t convert(int ain) {
    wr(kAdcpsr, 0x13);
    wr(kAdccon, static_cast<std::uint32_t>(ain) << 2 | 1);
    b->sched.advance_to(b->now() + 100 * kMicrosecond);  // 85 us at the reset MCLK
    return rd(kAdcdat);
  }
  bool pending(int source) { return (b->intc.pending() >> source & 1) != 0; }

  std::unique_ptr<Board> b;
};

TEST_F(InputWiringTest, TouchscreenPlatesOnPortEAndSamplesOnAin1AndAin0) {
  b->touchscreen.touch(160, 120);
  // 0x60 sets PE5 and PE6 and clears PE4 and PE7, which powers the X plate; its position then
  // appears on AIN1. 0x90 is the opposite pattern, for the Y plate and AIN0.
  wr(kPdate, 0x60);
  EXPECT_NEAR(convert(1), b->touchscreen.raw_x(160), 2.5);
  EXPECT_EQ(convert(0), 0u) << "Y plate not powered";
  wr(kPdate, 0x90);
  EXPECT_NEAR(convert(0), b->touchscreen.raw_y(120), 2.5);
  EXPECT_EQ(convert(1), 0u);
}

TEST_F(InputWiringTest, PenDownInStandbyIsPg2AndEint2) {
  // PE6 is the one low pin of the four here. PG2 then idles high and a touch pulls it down, which
  // makes the falling edge for EINT2.
  wr(kPdate, 0xb0);
  EXPECT_TRUE(rd(kPdatg) & 0x4);
  b->touchscreen.touch(5, 5);
  EXPECT_FALSE(rd(kPdatg) & 0x4);
  EXPECT_TRUE(pending(irq::kEint2));
}

TEST_F(InputWiringTest, KeypadRowByAddressAndEint1) {
  b->keypad.press(0x5);
  // Key 5 is row 1, column 1, so it clears 0x8 >> 1 = 4 and the low nibble reads 0xb. Row 0, at
  // 0x1c, is not affected.
  EXPECT_EQ(rd(kKeypad + 0x1a, 1) & 0xf, 0xbu);
  EXPECT_EQ(rd(kKeypad + 0x1c, 1) & 0xf, 0xfu);
  EXPECT_FALSE(rd(kPdatg) & 0x2);
  EXPECT_TRUE(pending(irq::kEint1));
}

TEST_F(InputWiringTest, PushButtonsOnPg6AndPg7ThroughExtintpnd) {
  b->push_buttons.press(board::PushButtons::Button::kRight);
  EXPECT_EQ(rd(kPdatg) & 0xc0, 0x40u);
  EXPECT_EQ(rd(kExtintpnd) & 0xf, 0x8u) << "EINT7";
  EXPECT_TRUE(pending(irq::kEint4567));
  b->push_buttons.press(board::PushButtons::Button::kLeft);
  // The right button is still down and nothing has cleared its bit, so the left one adds 0x4 to
  // the 0x8 already there.
  EXPECT_EQ(rd(kExtintpnd) & 0xf, 0xcu) << "EINT6 too";
}

TEST_F(InputWiringTest, LedsOnPb9AndPb10LitWhileLow) {
  using Led = board::Leds::Led;
  EXPECT_FALSE(b->leds.lit(Led::kLeft));
  wr(kPdatb, 0xffffffff & ~0x200u);
  EXPECT_TRUE(b->leds.lit(Led::kLeft));
  EXPECT_FALSE(b->leds.lit(Led::kRight));
  wr(kPdatb, 0xffffffff & ~0x400u);
  EXPECT_FALSE(b->leds.lit(Led::kLeft));
  EXPECT_TRUE(b->leds.lit(Led::kRight));
  // The latch still holds PB10 low, so the LED goes dark because of the pin's function alone.
  wr(kPconb, 0x7ff);  // memory-control function: the port no longer drives them
  EXPECT_FALSE(b->leds.lit(Led::kRight));
}

}  // namespace
}  // namespace sim
