/*
 * Programs the six timers through their registers, as a driver would, and checks when their
 * interrupt lines rise and what the count registers read. The fixture logs the simulated time of
 * each rising edge per timer, so tests compare exact times. A test normally sets prescaler and
 * divider, loads a count by manual update, starts the timer and then advances the scheduler;
 * nothing fires unless time is advanced. Later tests change a rate, a clock or another timer's
 * bits in mid-period and expect the running count to carry on.
 */
#include "soc/pwm_timers.h"

#include <gtest/gtest.h>

#include <vector>

#include "model_context.h"

namespace sim::soc {
namespace {

constexpr std::uint32_t kTcfg0 = 0x00, kTcfg1 = 0x04, kTcon = 0x08;
// Timers have register groups 12 bytes apart, so timer 3 has its count buffer at 0x30 and its
// count at 0x38. Timer 5's group starts at 0x48 with the count right behind it, at 0x4c, hence the
// special case in tcnto.
constexpr std::uint32_t tcntb(int n) { return 0x0c + 12 * static_cast<std::uint32_t>(n); }
constexpr std::uint32_t tcnto(int n) { return n == 5 ? 0x4c : tcntb(n) + 8; }
// TCON field values of timers 0..4 (start, manual update, auto-reload); timer 5 has no inverter bit.
constexpr std::uint32_t kStart = 0x1, kUpdate = 0x2, kReload = 0x8;
// Timer 0 sits at bit 0 and timer 1 at bit 8, with bits 4 to 7 skipped; from there the fields
// follow every 4 bits, up to bit 24 for timer 5.
constexpr unsigned field_shift(int n) { return n == 0 ? 0 : 4 * static_cast<unsigned>(n) + 4; }

class PwmTimersTest : public ::testing::Test, public ModelContext {
 protected:
  PwmTimersTest() {
    mclk.set_hz(64'000'000);
    for (int n = 0; n < PwmTimers::kTimers; ++n)
      lines[static_cast<std::size_t>(n)].on_change([this, n](bool high) {
        if (high) fired[static_cast<std::size_t>(n)].push_back(sched.now());
      });
  }
  std::uint32_t rd(std::uint32_t off) { return timers.read(off, 4); }
  void wr(std::uint32_t off, std::uint32_t v) { timers.write(off, v, 4); }
  // Read-modify-write of one timer's TCON field, as the firmware does.
  void tcon(int n, std::uint32_t field) {
    // Clears the timer's four bits and puts in the new ones, keeping the fields of the others.
    unsigned s = field_shift(n);
    wr(kTcon, (rd(kTcon) & ~(0xfu << s)) | field << s);
  }
  // Timers 2 and 3 at 10 kHz, as the sensor emulator sets them: 64 MHz / 200 / 32.
  void ten_khz() {
    // The divisor is the prescaler field plus one: 0xc7 is 199, so 200. Each 4 in TCFG1 selects
    // 1/32, here for timers 2 and 3.
    wr(kTcfg0, 0xc7 << 8);
    wr(kTcfg1, 0x4400);
  }
  // Manual update, then start: what every driver of the firmware does.
  void load_and_start(int n, std::uint32_t count, bool reload) {
    // The count must be written before the manual update, which copies it into the counter. The
    // second TCON write drops the update bit as it sets start.
    wr(tcntb(n), count);
    tcon(n, kUpdate | (reload ? kReload : 0));
    tcon(n, kStart | (reload ? kReload : 0));
  }

  std::array<Line, PwmTimers::kTimers> lines;
  std::array<std::vector<Time>, PwmTimers::kTimers> fired;
  // Declared after the lines because it is given pointers to them, and so destroyed before them.
  PwmTimers timers{ctx, {&lines[0], &lines[1], &lines[2], &lines[3], &lines[4], &lines[5]}};
};

TEST_F(PwmTimersTest, AutoReloadInterruptsEveryTcntbTicks) {
  ten_khz();
  load_and_start(3, 10000, true);  // 60 beats per minute
  run_for(3 * kSecond + kMillisecond);
  EXPECT_EQ(fired[3], (std::vector<Time>{kSecond, 2 * kSecond, 3 * kSecond}));
  EXPECT_TRUE(fired[2].empty());
  EXPECT_TRUE(diag.reports().empty()) << diag.format(diag.reports().front());
}

TEST_F(PwmTimersTest, PeriodIsTheCountTimesTheTick) {
  struct Case {
    std::uint32_t tcfg0, tcfg1, count;
    Time period;
  };
  // The period is count x (prescaler + 1) x divider / 64 MHz. In the last row that is 1 x 40 x 8 /
  // 64 MHz = 5 us.
  const Case cases[] = {
      {0xc7 << 8, 0x4400, 2353, 235'300 * kMicrosecond},  // 255 beats per minute
      {0xc7 << 8, 0x4400, 65535, 6'553'500 * kMicrosecond},
      {0x0, 0x0, 32000, kMillisecond},                      // timer3_delay_ms: 32 MHz
      {0x3f << 8, 0x0400, 31250, kSecond},                  // as timer3_delay_s: 31250 Hz
      {0x3 << 8, 0x1100, 4000, kMillisecond},               // /4 at prescaler 3: 4 MHz
      {0x27 << 8, 0x2200, 1, 5 * kMicrosecond},             // /8 at prescaler 39: 200 kHz
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "TCFG0 " << std::hex << c.tcfg0 << " TCFG1 " << c.tcfg1 << std::dec
                                    << " count " << c.count);
    fired[2].clear();
    wr(kTcfg0, c.tcfg0);
    wr(kTcfg1, c.tcfg1);
    Time t0 = sched.now();
    load_and_start(2, c.count, true);
    run_for(2 * c.period);
    ASSERT_EQ(fired[2].size(), 2u);
    EXPECT_EQ(fired[2][0] - t0, c.period);
    EXPECT_EQ(fired[2][1] - fired[2][0], c.period);
    // Stops the timer so that it cannot fire into the next case, whose first interrupt is timed
    // from its own start.
    tcon(2, 0);
  }
}

TEST_F(PwmTimersTest, TcntoFallsFromTcntbAndOneShotStaysAtZero) {
  ten_khz();
  wr(tcntb(3), 0xffff);
  tcon(3, kUpdate);
  EXPECT_EQ(rd(tcnto(3)), 0xffffu) << "a manual update loads the count at once";
  run_for(kSecond);
  EXPECT_EQ(rd(tcnto(3)), 0xffffu) << "not started: the count holds";
  tcon(3, kStart);  // one-shot
  run_for(250 * kMillisecond);
  EXPECT_EQ(0xffff - rd(tcnto(3)), 2500u) << "timer3_stop after 250 ms";
  run_for(50 * kMicrosecond);
  EXPECT_EQ(0xffff - rd(tcnto(3)), 2500u) << "half a tick later";
  run_for(50 * kMicrosecond);
  EXPECT_EQ(0xffff - rd(tcnto(3)), 2501u);
  run_for(7 * kSecond);
  EXPECT_EQ(rd(tcnto(3)), 0u);
  // The timer was started at 1 s and 65535 ticks of 100 us take 6.5535 s, so the interrupt comes
  // at 7.5535 s.
  EXPECT_EQ(fired[3], (std::vector<Time>{6'553'500 * kMicrosecond + kSecond}));
  run_for(20 * kSecond);
  EXPECT_EQ(fired[3].size(), 1u) << "a one-shot interrupts once";
  EXPECT_EQ(rd(tcnto(3)), 0u);
}

TEST_F(PwmTimersTest, StopFreezesTheCountAndStartResumesIt) {
  ten_khz();
  load_and_start(2, 1000, false);
  run_for(30 * kMillisecond);
  tcon(2, 0);
  EXPECT_EQ(rd(tcnto(2)), 700u);
  run_for(kSecond);
  EXPECT_EQ(rd(tcnto(2)), 700u);
  EXPECT_TRUE(fired[2].empty());
  tcon(2, kStart);
  Time resumed = sched.now();
  run_for(kSecond);
  // The 700 ticks left when it was stopped take 70 ms; the second spent stopped does not count.
  EXPECT_EQ(fired[2], (std::vector<Time>{resumed + 70 * kMillisecond}));
}

TEST_F(PwmTimersTest, NewTcntbTakesEffectAtTheNextReload) {
  ten_khz();
  load_and_start(3, 10000, true);
  run_for(500 * kMillisecond);
  wr(tcntb(3), 5000);
  EXPECT_EQ(rd(tcnto(3)), 5000u) << "the running count is untouched";
  run_for(1600 * kMillisecond);
  // The first period still runs its 10000 ticks; the following ones take 5000 ticks, or 500 ms.
  EXPECT_EQ(fired[3], (std::vector<Time>{kSecond, 1500 * kMillisecond, 2000 * kMillisecond}));
}

TEST_F(PwmTimersTest, RateChangeRestartsThePeriodFromTheCommand) {
  // The console reprograms a rate: manual update then start, mid-period.
  ten_khz();
  load_and_start(3, 10000, true);
  run_for(1300 * kMillisecond);
  load_and_start(3, 21429, true);  // 28 beats per minute
  run_for(5 * kSecond);
  // The old period would have ended at 2 s, but the manual update at 1.3 s discards it. The new
  // one is 21429 x 100 us = 2.1429 s.
  EXPECT_EQ(fired[3], (std::vector<Time>{kSecond, 1300 * kMillisecond + 2'142'900 * kMicrosecond,
                                         1300 * kMillisecond + 2 * 2'142'900 * kMicrosecond}));
}

TEST_F(PwmTimersTest, AnotherTimersFieldDoesNotDisturbARunningTimer) {
  ten_khz();
  load_and_start(3, 10000, true);
  // Timer 2's set-up and later RMW writes of TCON and TCFG0 come 0.25 ms into one of timer 3's ticks.
  run_for(325 * kMicrosecond);
  // 325 us is three and a quarter ticks, so these writes land inside a tick of timer 3. If they
  // restarted that tick, its interrupts would slip off the whole seconds expected below.
  load_and_start(2, 60000, true);
  wr(kTcfg0, rd(kTcfg0) | 0x27);  // prescaler 0 only
  run_for(800 * kMillisecond + 25 * kMicrosecond);
  tcon(2, kUpdate | kReload);
  tcon(2, kStart | kReload);
  run_for(2 * kSecond);
  EXPECT_EQ(fired[3], (std::vector<Time>{kSecond, 2 * kSecond}));
}

TEST_F(PwmTimersTest, PrescalerChangeWhileRunningCountsOnFromTheCurrentCount) {
  ten_khz();
  load_and_start(3, 10000, true);
  run_for(400 * kMillisecond);  // 6000 ticks left
  wr(kTcfg1, (rd(kTcfg1) & ~0xf000u) | 0x3000);  // /16: 20 kHz
  EXPECT_EQ(rd(tcnto(3)), 6000u);
  run_for(kSecond);
  // The 6000 ticks left take 300 ms at 20 kHz, giving 700 ms; each full period after that takes
  // 500 ms.
  EXPECT_EQ(fired[3], (std::vector<Time>{700 * kMillisecond, 1200 * kMillisecond}));
}

TEST_F(PwmTimersTest, MclkChangeKeepsTheCountAndChangesTheRate) {
  ten_khz();
  load_and_start(2, 10000, false);
  run_for(250 * kMillisecond);
  mclk.set_hz(32'000'000);  // 5 kHz from now on
  EXPECT_EQ(rd(tcnto(2)), 7500u);
  run_for(kSecond);
  EXPECT_EQ(rd(tcnto(2)), 2500u);
  run_for(kSecond);
  // At 5 kHz the 7500 ticks left take 1.5 s.
  EXPECT_EQ(fired[2], (std::vector<Time>{250 * kMillisecond + 1500 * kMillisecond}));
}

TEST_F(PwmTimersTest, TcntoAgreesWithTheInterruptAtAnMclkOfNoWholePicoseconds) {
  mclk.set_hz(51'200'000);  // the PLL's reset setting: a cycle is 19531.25 ps
  std::vector<std::uint32_t> seen;
  // This listener joins the one set in the constructor, which goes on filling fired[1]. It reads
  // the count from inside the interrupt, to show what a handler would see.
  lines[1].on_change([&](bool high) {
    if (high) seen.push_back(rd(tcnto(1)));
  });
  load_and_start(1, 3, true);  // 3 ticks of 2 cycles: 117187.5 ps
  Time t0 = sched.now();
  // Half a picosecond before the period ends the third tick is still running, so the count reads
  // 1. The request is due at the next whole picosecond.
  sched.advance_to(t0 + 117'187 * kPicosecond);
  EXPECT_EQ(rd(tcnto(1)), 1u);
  EXPECT_TRUE(seen.empty());
  sched.advance_to(t0 + 117'188 * kPicosecond);
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{3})) << "reloaded before the request";
  load_and_start(1, 3, false);
  run_for(kMicrosecond);
  // With auto-reload the handler saw the reloaded 3; in one-shot mode it sees 0.
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{3, 0}));
  // 1000 periods later the interrupts have not drifted: period k comes at ceil(k * 117187.5 ps).
  fired[1].clear();
  load_and_start(1, 3, true);
  t0 = sched.now();
  run_for(1000 * 117'188 * kPicosecond);
  ASSERT_GE(fired[1].size(), 1000u);
  // Rounding each period up by itself would give 117'188'000 ps, 500 ps late after 1000 periods.
  EXPECT_EQ(fired[1][999] - t0, 117'187'500 * kPicosecond);
}

TEST_F(PwmTimersTest, ZeroCountWithAutoReloadIsReportedAndStaysStopped) {
  ten_khz();
  std::size_t before = diag.reports().size();
  // The value sets the manual update bit of each of the six timers, at bits 1, 9, 13, 17, 21 and
  // 25.
  wr(kTcon, 0x2222202);  // timers_init: manual update of the zero counts
  wr(kTcon, 0);
  EXPECT_EQ(diag.reports().size(), before) << "loading zeros without starting is normal";
  load_and_start(0, 0, true);
  EXPECT_GT(diag.reports().size(), before);
  run_for(kSecond);
  EXPECT_TRUE(fired[0].empty());
  EXPECT_EQ(rd(tcnto(0)), 0u);
  EXPECT_FALSE(timers.counting(0));
}

TEST_F(PwmTimersTest, AutoReloadOfZeroStopsAfterTheLastPeriod) {
  ten_khz();
  load_and_start(3, 100, true);
  // The 100 is already in the counter, so this zero is met only at the reload, after 100 ticks or
  // 10 ms.
  wr(tcntb(3), 0);
  run_for(kSecond);
  EXPECT_EQ(fired[3], (std::vector<Time>{10 * kMillisecond}));
  EXPECT_EQ(rd(tcnto(3)), 0u);
}

TEST_F(PwmTimersTest, EveryTimerHasItsOwnControlBitsAndLine) {
  // Prescaler 0, 1, 2 and divider 1/2 for all: 32, 32, 32 MHz; timer 5's reload bit is TCON bit 26.
  for (int n = 0; n < PwmTimers::kTimers; ++n) {
    SCOPED_TRACE(n);
    wr(tcntb(n), 32 * static_cast<std::uint32_t>(n + 1));  // n+1 us
    // Timer 5 has its reload bit one place lower in the field, so the fixture's load_and_start,
    // which uses kReload, does not fit it.
    std::uint32_t reload = n == 5 ? 0x4 : kReload;
    unsigned s = field_shift(n);
    wr(kTcon, (rd(kTcon) & ~(0xfu << s)) | (kUpdate | reload) << s);
    wr(kTcon, (rd(kTcon) & ~(0xfu << s)) | (kStart | reload) << s);
  }
  run_for(60 * kMicrosecond);
  for (int n = 0; n < PwmTimers::kTimers; ++n) {
    SCOPED_TRACE(n);
    // Timer n fires every n+1 us, and 60 is a multiple of each period: 60, 30, 20, 15, 12 and 10
    // interrupts.
    EXPECT_EQ(fired[static_cast<std::size_t>(n)].size(), 60u / static_cast<unsigned>(n + 1));
  }
}

TEST_F(PwmTimersTest, ExternalClockAndDmaModeAreReported) {
  wr(kTcfg1, 0x4444);  // 1/32 for timers 0..3: a plain setting
  std::size_t before = diag.reports().size();
  EXPECT_EQ(before, 0u);
  wr(kTcfg1, 0x4 << 16);  // TCLK for timer 4
  EXPECT_EQ(diag.reports().size(), before + 1);
  load_and_start(4, 10, true);
  run_for(kSecond);
  EXPECT_TRUE(fired[4].empty()) << "no modelled clock: the timer does not count";

  wr(kTcfg1, 0x4u << 24);  // timer 3 requests DMA instead of its interrupt
  EXPECT_GT(diag.reports().size(), before + 1);
  load_and_start(3, 10, true);
  run_for(kMillisecond);
  EXPECT_TRUE(fired[3].empty());
  // The timer runs on in DMA mode; what is missing is the interrupt on its line.
  EXPECT_TRUE(timers.counting(3));
}

}  // namespace
}  // namespace sim::soc
