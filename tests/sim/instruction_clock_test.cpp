// The instruction clock: time from the count across changes of the
// instruction's length, and a stop request that no deadline undoes.
#include "cpu/instruction_clock.h"

#include <gtest/gtest.h>

namespace sim {
namespace {

TEST(InstructionClock, TimeFollowsTheCountAcrossChangesOfLength) {
  InstructionClock c;
  c.set_instruction_time(0, 750 * kPicosecond);
  EXPECT_TRUE(c.enter_block(0x100, 4));  // no deadline set yet: the host looks
  c.enter_block(0x110, 2);
  EXPECT_EQ(c.done(), 4u);
  EXPECT_EQ(c.time_at(4), 3000 * kPicosecond);
  // From count 4 on, instructions last twice as long (MCLK halved).
  c.set_instruction_time(4, 1500 * kPicosecond);
  EXPECT_EQ(c.time_at(6), 6000 * kPicosecond);
  EXPECT_EQ(c.count_at(6000 * kPicosecond), 6u);
  EXPECT_EQ(c.count_at(6001 * kPicosecond), 7u) << "the first count at or after the time";
  EXPECT_EQ(c.count_at(1000 * kPicosecond), 4u) << "before the base: the base";
  EXPECT_EQ(c.count_at(kNever), InstructionClock::kNoDeadline);
  // Asleep for a millisecond: the count stands, time goes on.
  c.rebase(4, kMillisecond);
  EXPECT_EQ(c.time_at(5), kMillisecond + 1500 * kPicosecond);
  // The block stopped before its second instruction: one of its two ran.
  c.stop_in_block(1);
  EXPECT_EQ(c.done(), 5u);
  EXPECT_EQ(c.block_length(), 0u);
}

TEST(InstructionClock, AStopRequestOutlivesTheNextDeadline) {
  InstructionClock c;
  c.set_instruction_time(0, kNanosecond);
  c.set_deadline(100);
  EXPECT_FALSE(c.enter_block(0, 10));
  c.request_stop();
  c.set_deadline(1000);
  EXPECT_EQ(c.deadline(), 0u);
  EXPECT_TRUE(c.enter_block(40, 10));
  EXPECT_TRUE(c.take_stop_request());
  EXPECT_FALSE(c.take_stop_request());
  c.set_deadline(1000);
  EXPECT_EQ(c.deadline(), 1000u);
}

}  // namespace
}  // namespace sim
