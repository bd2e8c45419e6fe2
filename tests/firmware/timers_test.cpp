// Busy-wait delays, timer 3 delays, stopwatch and time-out, timer 0 interrupts,
// all measured in virtual time.
#include <cstdlib>

#include "parked_board.h"

namespace {

using namespace fwtest;

// Timer 0's bit in INTMSK, where a set bit holds the interrupt back. The same bit goes to
// counting_handler.
constexpr std::uint32_t kBitTimer0 = 1u << 13;

class Timers : public ParkedBoard {
 public:
  void SetUp() override {
    ParkedBoard::SetUp();
    // The busy-wait delays are scaled by a loop count that timers_init measures, so it has to run
    // before a test calls them. The 2 s bound the call in virtual time.
    h.call("timers_init", {}, s(2));
  }
};

struct DelayCase {
  const char* fn;
  std::uint32_t n;
  Time expected;
};

TEST_F(Timers, BusyWaitsLastTheTimeAskedWithinOnePercent) {
  const DelayCase cases[] = {{"sw_delay_ms", 1, ms(1)},     {"sw_delay_ms", 30, ms(30)},
                             {"sw_delay_ms", 250, ms(250)}, {"sw_delay_ms", 2000, ms(2000)},
                             {"sw_delay_s", 1, s(1)},       {"sw_delay_s", 3, s(3)}};
  for (const DelayCase& c : cases) {
    SCOPED_TRACE(std::string(c.fn) + "(" + std::to_string(c.n) + ")");
    const Time d = duration_of(c.fn, {c.n});
    // The tolerance is a share of the delay: 10 us for the 1 ms case, 20 ms for the 2000 ms one.
    EXPECT_NEAR(sim::to_seconds(d), sim::to_seconds(c.expected), sim::to_seconds(c.expected) / 100);
  }
}

// The second delay is compared with the first, not with 500 ms, so only what the repeated
// calibration changed counts. The two may differ by a thousandth, here 0.5 ms.
TEST_F(Timers, CalibrationDoesNotDriftWhenRepeated) {
  const Time first = duration_of("sw_delay_ms", {500});
  h.call("timers_init", {}, s(2));
  const Time second = duration_of("sw_delay_ms", {500});
  EXPECT_NEAR(sim::to_seconds(second), sim::to_seconds(first), sim::to_seconds(first) / 1000);
}

TEST_F(Timers, TimerThreeDelaysLastTheTimeAsked) {
  const DelayCase cases[] = {{"timer3_delay_ms", 1, ms(1)}, {"timer3_delay_ms", 40, ms(40)},
                             {"timer3_delay_s", 1, s(1)},   {"timer3_delay_s", 2, s(2)}};
  for (const DelayCase& c : cases) {
    SCOPED_TRACE(std::string(c.fn) + "(" + std::to_string(c.n) + ")");
    const Time d = duration_of(c.fn, {c.n});
    // Unlike the busy waits, these must not end early: 40 ms has to take between 40 and 40.4 ms.
    EXPECT_GE(d, c.expected);
    EXPECT_LE(sim::to_seconds(d), sim::to_seconds(c.expected) * 1.01);
  }
}

TEST_F(Timers, ZeroDelaysReturnAtOnce) {
  for (const char* fn : {"sw_delay_ms", "sw_delay_s", "timer3_delay_ms", "timer3_delay_s"}) {
    SCOPED_TRACE(fn);
    // The 20 us leave room for the call itself. A count taken down before it is tested would wrap
    // round from zero and last far longer.
    EXPECT_LT(duration_of(fn, {0}), us(20));
  }
}

TEST_F(Timers, StopwatchCountsTenthsOfAMillisecondAndSaturates) {
  h.call("timer3_start");
  idle_for(ms(250));
  // 250 ms are 2500 tenths of a millisecond, and the 2 counts of slack take in the calls around
  // the wait.
  EXPECT_NEAR(static_cast<double>(h.call("timer3_stop")), 2500.0, 2.0);

  h.call("timer3_start");
  idle_for(s(7));
  // 7 s would be 70000 counts, more than 16 bits hold. The result must stay at 65535 and not wrap
  // to 4464.
  EXPECT_EQ(h.call("timer3_stop"), 65535u);
}

TEST_F(Timers, TimeOutRunsOutAfterTheCountAsked) {
  h.call("timer3_start_timeout", {1000});  // 100 ms
  EXPECT_EQ(h.call("timer3_timeout"), 0u);
  idle_for(ms(99));
  // The checks fall about 1 ms on either side of the 100 ms asked: still running at 99 ms, run out
  // at 101 ms.
  EXPECT_EQ(h.call("timer3_timeout"), 0u);
  idle_for(ms(2));
  EXPECT_EQ(h.call("timer3_timeout"), 1u);
}

TEST_F(Timers, ZeroTimeOutHasRunOutAtOnce) {
  EXPECT_LT(duration_of("timer3_start_timeout", {0}, ms(100)), us(50));
  EXPECT_EQ(h.call("timer3_timeout"), 1u);
}

struct RateCase {
  std::uint32_t tps;
  Time window;
  std::uint32_t expected;
};

TEST_F(Timers, TimerZeroTicksAtTheRateAsked) {
  set_irq(true);
  const RateCase cases[] = {{1, s(3), 3},         {10, s(1), 10},     {11, s(1), 11},
                            {100, s(1), 100},     {101, s(1), 101},   {1000, s(1), 1000},
                            {1001, s(1), 1001},   {20000, ms(100), 2000}};
  for (const RateCase& c : cases) {
    SCOPED_TRACE("tps " + std::to_string(c.tps));
    // Each case's count is compared alone, so the test relies on counting_handler starting again
    // from zero.
    h.call("timer0_open_tick", {counting_handler(kBitTimer0), c.tps});
    idle_for(c.window);
    // Read before the close, so that the count belongs to the window: 20000 per second over 100 ms
    // gives 2000.
    const std::uint32_t n = handled();
    h.call("timer0_close");
    // Both counts are made signed before the subtraction, as an unsigned difference would wrap
    // when an interrupt is missing. One more or less is allowed for where the window cuts the
    // period.
    EXPECT_LE(std::abs(static_cast<int>(n) - static_cast<int>(c.expected)), 1) << n << " interrupts";
  }
}

TEST_F(Timers, TimerZeroWithNoRateStaysClosed) {
  set_irq(true);
  // Taken before the open, to show that a rate of 0 leaves timer 0 masked as it was.
  const std::uint32_t intmsk = read_reg(kIntmsk);
  h.call("timer0_open_tick", {counting_handler(kBitTimer0), 0});
  idle_for(ms(200));
  EXPECT_EQ(handled(), 0u);
  EXPECT_EQ(read_reg(kIntmsk), intmsk);
}

struct MsCase {
  std::uint32_t ms_asked;
  std::uint32_t mode;  // TIMER_ONE_SHOT 0, TIMER_INTERVAL 1
  Time window;
  std::uint32_t expected;
};

TEST_F(Timers, TimerZeroFiresOnceOrEveryPeriod) {
  set_irq(true);
  // Each window ends between two periods, so the count can be exact: 25 periods of 40 ms end at
  // 1000 ms and the next at 1040, after the 1010 ms window. At 6.553 s a period, 14 s hold the
  // interrupts at 6.553 and 13.106 s.
  const MsCase cases[] = {
      {5000, 1, s(16), 3},   // 5, 10, 15 s
      {300, 0, s(2), 1},     // once
      {40, 1, ms(1010), 25},
      {10000, 1, s(14), 2},  // above 6553 ms: every 6.553 s
  };
  for (const MsCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.ms_asked) + " ms, mode " + std::to_string(c.mode));
    h.call("timer0_open_ms", {counting_handler(kBitTimer0), c.ms_asked, c.mode});
    idle_for(c.window);
    EXPECT_EQ(handled(), c.expected);
    h.call("timer0_close");
  }
}

TEST_F(Timers, TimerZeroCloseStopsItAndLeavesTheOtherMasksAlone) {
  set_irq(true);
  unmask(1u << 5);  // some other source opened meanwhile (IIC, which stays quiet)
  h.call("timer0_open_tick", {counting_handler(kBitTimer0), 100});
  idle_for(ms(100));
  // Read while the timer is open, with both its bit and bit 5 clear. After the close only timer
  // 0's bit may differ.
  const std::uint32_t intmsk = read_reg(kIntmsk);
  h.call("timer0_close");
  const std::uint32_t n = handled();
  // At 100 ticks per second, a timer still running would add about 10 interrupts here.
  idle_for(ms(100));

  EXPECT_GT(n, 0u);
  EXPECT_EQ(handled(), n) << "interrupts after timer0_close";
  EXPECT_EQ(read_reg(kIntmsk), intmsk | kBitTimer0);
}

}  // namespace
