/*
 * Presses keys on the keypad model and reads the rows back through its bus addresses, where a row
 * is selected by a low address bit and a pressed key shows as a 0 in the low nibble. The interrupt
 * pin is watched along with this, since it is low as long as some key is down. Timed presses
 * depend on the scheduler being advanced, and accesses that fit no row scan end up in the reports.
 */
#include "board/keypad.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "board/description.h"
#include "model_context.h"

namespace sim::board {
namespace {

// Row offsets of the board: exactly one of address bits 1..4 is 0.
constexpr std::uint32_t kRowOffset[] = {0x1c, 0x1a, 0x16, 0x0e};

class KeypadTest : public ::testing::Test, public ModelContext {
 protected:
  std::uint8_t read_row(int r) { return static_cast<std::uint8_t>(pad.read(kRowOffset[r], 1)); }
  void press(std::initializer_list<int> codes) {
    for (int c : codes) pad.press(c);
  }

  Pin eint1;
  // Takes the pin above, so eint1 has to be declared before the keypad.
  Keypad pad{ctx, kS3cev40.keypad.base, eint1};
};

TEST_F(KeypadTest, IdleRowsReadAllOnes) {
  for (int r = 0; r < 4; ++r) EXPECT_EQ(read_row(r), 0xff) << r;
  EXPECT_TRUE(eint1.level());
}

TEST_F(KeypadTest, EachKeyPullsItsColumnBitInItsRowOnly) {
  for (int code = 0; code < Keypad::kKeys; ++code) {
    SCOPED_TRACE(code);
    pad.press(code);
    int row = code / 4, column = code % 4;
    for (int r = 0; r < 4; ++r) {
      // Column 0 is bit 3 and column 3 is bit 0. Key 5, for example, is row 1, column 1, and makes
      // that row read 0xff & ~0x4 = 0xfb.
      std::uint8_t expect = r == row ? static_cast<std::uint8_t>(0xff & ~(0x8 >> column)) : 0xff;
      EXPECT_EQ(read_row(r), expect) << "row " << r;
    }
    pad.release(code);
  }
}

TEST_F(KeypadTest, SeveralKeysInOneRowAndAcrossRows) {
  // Keys 9 and 0xb share row 2 and clear 0x4 and 0x1, giving 0xfa; key 2 gives 0xfd in row 0 and
  // key 5 gives 0xfb in row 1.
  press({0x5, 0x2, 0x9, 0xb});
  EXPECT_EQ(read_row(0), 0xfd);
  EXPECT_EQ(read_row(1), 0xfb);
  EXPECT_EQ(read_row(2), 0xfa);
  EXPECT_EQ(read_row(3), 0xff);
}

TEST_F(KeypadTest, AnAddressDrivingTwoRowsSeesBoth) {
  // Key 0 makes row 0 read 0xf7 and key 7 makes row 1 read 0xfe. With both rows driven a 0 in
  // either wins, so the result is 0xf6.
  press({0x0, 0x7});
  // 0x18: A1 and A2 low, rows 0 and 1 driven together.
  EXPECT_EQ(pad.read(0x18, 1), 0xf6u);
  // Word read: each byte lane decodes its own address.
  EXPECT_EQ(pad.read(0x1c, 4), 0xfffff7f7u) << "0x1c/0x1d row 0, 0x1e/0x1f no row";
}

TEST_F(KeypadTest, AnyPressedKeyHoldsEint1Low) {
  pad.press(0x3);
  EXPECT_FALSE(eint1.level());
  pad.press(0xc);
  pad.release(0x3);
  EXPECT_FALSE(eint1.level()) << "0xc is still down";
  pad.release(0xc);
  EXPECT_TRUE(eint1.level());
}

TEST_F(KeypadTest, UpperNibbleIsTheFloatingBus) {
  // The keys own only the low four bits. Code that compares the whole byte would depend on what
  // the bus happens to hold in the upper ones.
  pad.set_upper_nibble(0x0);
  EXPECT_EQ(read_row(0), 0x0f);
  pad.press(0x1);
  EXPECT_EQ(read_row(0), 0x0b);
}

TEST_F(KeypadTest, WritesAndOtherOffsetsAreReported) {
  pad.write(0x1c, 0, 1);
  pad.read(0x00, 1);
  EXPECT_EQ(diag.reports().size(), 2u);
}

TEST_F(KeypadTest, TimedPressReleasesOnlyItsKey) {
  // Each press carries its own end time, so the first expiry must leave key 6 down and with it the
  // interrupt pin low until 300 ms.
  pad.press_for(0x5, 150 * kMillisecond);
  pad.press_for(0x6, 300 * kMillisecond);
  sched.advance_to(150 * kMillisecond);
  EXPECT_FALSE(pad.pressed(0x5));
  EXPECT_TRUE(pad.pressed(0x6));
  EXPECT_FALSE(eint1.level());
  sched.advance_to(300 * kMillisecond);
  EXPECT_TRUE(eint1.level());
}

TEST_F(KeypadTest, ScanCodeOutOfRangeIsRefused) {
  EXPECT_THROW(pad.press(16), std::out_of_range);
  EXPECT_THROW(pad.press(-1), std::out_of_range);
}

}  // namespace
}  // namespace sim::board
