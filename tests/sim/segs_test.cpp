/*
 * Checks a write-only, 8-bit latch that drives a seven-segment display with a decimal point. A
 * write at an offset in the window stores the low data byte, and segments() and digit() then
 * decode that stored byte. Reads do not return the latch, so the tests look at it through latch().
 */
#include "board/segs.h"

#include <gtest/gtest.h>

#include "board/description.h"
#include "model_context.h"

namespace sim::board {
namespace {

class SegsTest : public ::testing::Test, public ModelContext {
 protected:

  Segs segs{ctx, kS3cev40.segs.base};
};

TEST_F(SegsTest, StartsDark) {
  EXPECT_EQ(segs.latch(), 0xff);
  EXPECT_EQ(segs.segments(), "");
  EXPECT_EQ(segs.digit(), std::nullopt);
}

TEST_F(SegsTest, DecodesTheLatchActiveLow) {
  struct Case {
    std::uint8_t latch;
    const char* segments;
    std::optional<char> digit;
  };
  // A clear bit lights its segment; from bit 7 down to bit 0 the order is a, b, c, point, d, e, g,
  // f. So 0x9f, with only bits 6 and 5 clear, lights b and c and reads as '1'. Patterns that form
  // no known character give no digit.
  const Case cases[] = {
      {0x12, "abcdef", '0'}, {0x9f, "bc", '1'},      {0x31, "abdeg", '2'}, {0x15, "abcdg", '3'},
      {0x9c, "bcfg", '4'},   {0x54, "acdfg", '5'},   {0x50, "acdefg", '6'}, {0x1f, "abc", '7'},
      {0x10, "abcdefg", '8'}, {0x14, "abcdfg", '9'}, {0x18, "abcefg", 'A'}, {0xd0, "cdefg", 'B'},
      {0x72, "adef", 'C'},   {0x91, "bcdeg", 'D'},   {0x70, "adefg", 'E'},  {0x78, "aefg", 'F'},
      {0xfd, "g", '-'},
      {0x75, "adg", std::nullopt},     // the fatal trap's three bars
      {0x00, "abcdefg.", '8'},         // every segment and the point: the point does not change the digit
      {0xef, ".", std::nullopt},
      {0x7f, "a", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "latch 0x" << std::hex << int{c.latch});
    segs.write(0, c.latch, 1);
    EXPECT_EQ(segs.latch(), c.latch);
    EXPECT_EQ(segs.segments(), c.segments);
    EXPECT_EQ(segs.digit(), c.digit);
  }
}

TEST_F(SegsTest, EveryOffsetOfTheWindowIsTheLatch) {
  segs.write(0x10, 0x9f, 1);
  EXPECT_EQ(segs.digit(), '1');
  segs.write(0xffc, 0x1234'5612, 4);
  EXPECT_EQ(segs.latch(), 0x12) << "only data lines 0..7 reach the latch";
  EXPECT_STREQ(segs.register_name(0x44), "SEGS");
  EXPECT_TRUE(diag.reports().empty());
}

TEST_F(SegsTest, ReadsReturnAllOnesAndAreReported) {
  segs.write(0, 0x12, 1);
  // The read leaves the latch as it was and adds exactly one report.
  EXPECT_EQ(segs.read(0, 1), 0xffu);
  EXPECT_EQ(diag.reports().size(), 1u);
  EXPECT_EQ(segs.latch(), 0x12);
}

}  // namespace
}  // namespace sim::board
