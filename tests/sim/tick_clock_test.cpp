// Counters computed from an anchor: exact to the cycle at rates whose cycle
// is no whole number of picoseconds, and without drift across reloads.
#include "core/tick_clock.h"

#include <gtest/gtest.h>

namespace sim {
namespace {

TEST(TickClock, EachTickEndsAtTheFirstInstantItsCyclesHavePassed) {
  for (std::uint64_t hz : {8'000'000ull, 3'000'000ull, 66'000'000ull}) {
    SCOPED_TRACE(hz);
    TickClock c;
    c.anchor(5 * kMicrosecond, hz, 7);
    for (std::uint64_t k : {1ull, 2ull, 1000ull, 123457ull}) {
      EXPECT_EQ(c.ticks(c.after(k)), k);
      EXPECT_EQ(c.ticks(c.after(k) - 1), k - 1);
      EXPECT_LE(c.edge(k), c.after(k));
      EXPECT_LE(c.after(k) - c.edge(k), 1u) << "the two roundings of one instant";
    }
  }
}

TEST(DownCounter, ReloadsFromTheCycleItReachedZeroSoPeriodsDoNotDrift) {
  constexpr std::uint64_t kHz = 3'000'000, kCycles = 11;
  DownCounter d;
  d.load(0, kHz, kCycles, 5);
  EXPECT_EQ(d.value(0), 5u);
  EXPECT_EQ(d.value(d.after(2)), 3u);
  EXPECT_EQ(d.next_step(d.after(2)), d.after(3));
  Time zero = d.after(5);
  EXPECT_EQ(d.value(zero), 0u);
  d.reload(4);
  EXPECT_EQ(d.after(4), cycles_to_time_ceil(9 * kCycles, kHz)) << "nine ticks from the load, not from the reload";
  EXPECT_EQ(d.value(zero), 4u);
  d.reload(0);
  EXPECT_EQ(d.loaded(), 0u) << "a reload of 0 stays at 0";
}

}  // namespace
}  // namespace sim
