// Busy-wait delays, timer 3 delays, stopwatch and time-out, timer 0 and
// timer 4 interrupts, all measured in virtual time.
#include <cstdlib>

#include "parked_board.h"

namespace {

using namespace fwtest;

// Each test calls firmware timer functions on the parked board and checks either how long a call
// took or how many interrupts a counting handler took in a window. The interrupt tests enable the
// CPU's IRQ, open a timer with the handler, idle for the window, then compare the count. The same
// source bit selects what the handler acknowledges and what is looked for in the interrupt mask.
constexpr std::uint32_t kBitTimer0 = 1u << 13, kBitTimer4 = 1u << 9;

class Timers : public ParkedBoard {
 public:
  // The base set-up comes first because the call needs a parked board. timers_init calibrates the
  // busy-wait loop that the sw_delay functions depend on.
  void SetUp() override {
    ParkedBoard::SetUp();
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
    // The tolerance is relative and two-sided: 10 us for a 1 ms delay, 20 ms for 2000 ms.
    EXPECT_NEAR(sim::to_seconds(d), sim::to_seconds(c.expected), sim::to_seconds(c.expected) / 100);
  }
}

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
    // The lower bound has no tolerance, as a delay must not end early; the cost of the call may
    // only lengthen it.
    EXPECT_GE(d, c.expected);
    EXPECT_LE(sim::to_seconds(d), sim::to_seconds(c.expected) * 1.01);
  }
}

TEST_F(Timers, ZeroDelaysReturnAtOnce) {
  for (const char* fn : {"sw_delay_ms", "sw_delay_s", "timer3_delay_ms", "timer3_delay_s"}) {
    SCOPED_TRACE(fn);
    EXPECT_LT(duration_of(fn, {0}), us(20));
  }
}

TEST_F(Timers, StopwatchCountsTenthsOfAMillisecondAndSaturates) {
  h.call("timer3_start");
  idle_for(ms(250));
  // At 0.1 ms a count, 250 ms gives 2500; the two counts of slack cover the calls around the wait.
  EXPECT_NEAR(static_cast<double>(h.call("timer3_stop")), 2500.0, 2.0);

  h.call("timer3_start");
  idle_for(s(7));
  // 7 s would be 70000 counts, more than 16 bits hold. A counter that wrapped would give about
  // 4464 instead of staying at 65535.
  EXPECT_EQ(h.call("timer3_stop"), 65535u);
}

TEST_F(Timers, TimeOutRunsOutAfterTheCountAsked) {
  h.call("timer3_start_timeout", {1000});  // 100 ms
  EXPECT_EQ(h.call("timer3_timeout"), 0u);
  // The two waits straddle the end, at 99 ms and 101 ms, so the calls between them must take well
  // under 1 ms.
  idle_for(ms(99));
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
  // Neighbouring rates such as 10 and 11 test both sides of each step; expected is rate times
  // window, so 20000 over 100 ms gives 2000.
  const RateCase cases[] = {{1, s(3), 3},         {10, s(1), 10},     {11, s(1), 11},
                            {100, s(1), 100},     {101, s(1), 101},   {1000, s(1), 1000},
                            {1001, s(1), 1001},   {20000, ms(100), 2000}};
  for (const RateCase& c : cases) {
    SCOPED_TRACE("tps " + std::to_string(c.tps));
    h.call("timer0_open_tick", {counting_handler(kBitTimer0), c.tps});
    idle_for(c.window);
    const std::uint32_t n = handled();
    h.call("timer0_close");
    // The casts keep a count one short from wrapping as unsigned. One tick may fall on either side
    // of the window's edge.
    EXPECT_LE(std::abs(static_cast<int>(n) - static_cast<int>(c.expected)), 1) << n << " interrupts";
  }
}

TEST_F(Timers, TimerZeroWithNoRateStaysClosed) {
  // With interrupts enabled, a count of zero shows that the timer stayed closed, not that the CPU
  // ignored it.
  set_irq(true);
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

// Timer 0 counts 0.1 ms steps, timer 4 (whose divider stops at 16) 0.05 ms
// steps: the same periods, each limited to what its 16-bit count holds.
TEST_F(Timers, TimersZeroAndFourFireOnceOrEveryPeriod) {
  set_irq(true);
  struct Timer {
    const char* open;
    const char* close;
    std::uint32_t bit;
    Time longest;  // of a period
  };
  // The longest periods are 65535 steps in whole milliseconds: 6553.5 ms at 0.1 ms a step, 3276.75
  // ms at 0.05 ms.
  const Timer timers[] = {{"timer0_open_ms", "timer0_close", kBitTimer0, ms(6553)},
                          {"timer4_open_ms", "timer4_close", kBitTimer4, ms(3276)}};
  for (const Timer& t : timers) {
    const MsCase cases[] = {
        {2500, 1, s(8), 3},  // 2.5, 5, 7.5 s
        {300, 0, s(2), 1},  // once
        {40, 1, ms(1010), 25},
        {5, 1, ms(1002), 200},
        {10000, 1, 2 * t.longest + ms(10), 2},  // above its longest: every longest
    };
    for (const MsCase& c : cases) {
      SCOPED_TRACE(std::string(t.open) + " " + std::to_string(c.ms_asked) + " ms, mode " + std::to_string(c.mode));
      h.call(t.open, {counting_handler(t.bit), c.ms_asked, c.mode});
      idle_for(c.window);
      // The count is exact because each window ends between two periods: at 5 ms, the 200th
      // interrupt is due at 1000 ms, the 201st at 1005, and the window closes at 1002.
      EXPECT_EQ(handled(), c.expected);
      h.call(t.close);
    }
  }
}

// Timers 0 and 4 have prescalers and dividers of their own: both run at once,
// each at its rate.
TEST_F(Timers, TimersZeroAndFourRunSideBySide) {
  set_irq(true);
  // A second counting handler, acknowledging timer 4, counting at kCounter + 4.
  constexpr std::uint32_t kSecond = kHandlerCode + 0x80, kSecondCounter = kCounter + 4;
  // Copies the handler's 13 words, 52 bytes, so they fit in the 0x80 gap. The code must already be
  // at kHandlerCode here, before this test calls counting_handler. Words 10 and 12 are data, the
  // counter's address and the bit to acknowledge, and are replaced below.
  for (unsigned i = 0; i < 13; ++i) h.write32(kSecond + 4 * i, h.read32(kHandlerCode + 4 * i));
  h.write32(kSecond + 10 * 4, kSecondCounter);
  h.write32(kSecond + 12 * 4, kBitTimer4);
  h.write32(kSecondCounter, 0);
  h.board().cpu.flush_code();
  h.call("timer0_open_ms", {counting_handler(kBitTimer0), 10, 1});
  h.call("timer4_open_ms", {kSecond, 5, 1});
  idle_for(ms(1002));
  h.call("timer4_close");
  h.call("timer0_close");
  EXPECT_EQ(handled(), 100u) << "timer 0, every 10 ms";
  EXPECT_EQ(h.read32(kSecondCounter), 200u) << "timer 4, every 5 ms";
}

TEST_F(Timers, TimerZeroCloseStopsItAndLeavesTheOtherMasksAlone) {
  set_irq(true);
  unmask(1u << 5);  // some other source opened meanwhile (IIC, which stays quiet)
  h.call("timer0_open_tick", {counting_handler(kBitTimer0), 100});
  idle_for(ms(100));
  // Read while timer 0 is open, so closing it should set its own mask bit again and keep the bit 5
  // source unmasked.
  const std::uint32_t intmsk = read_reg(kIntmsk);
  h.call("timer0_close");
  // Taken after the close, so a tick during that call is not mistaken for a late one.
  const std::uint32_t n = handled();
  idle_for(ms(100));

  EXPECT_GT(n, 0u);
  EXPECT_EQ(handled(), n) << "interrupts after timer0_close";
  EXPECT_EQ(read_reg(kIntmsk), intmsk | kBitTimer0);
}

}  // namespace
