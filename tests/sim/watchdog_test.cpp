#include "soc/watchdog.h"

#include <gtest/gtest.h>

#include <vector>

#include "model_context.h"

namespace sim::soc {
namespace {

constexpr std::uint32_t kWtcon = 0x0, kWtdat = 0x4, kWtcnt = 0x8;

class WatchdogTest : public ::testing::Test, public ModelContext {
 protected:
  WatchdogTest() {
    irq.on_change([this](bool high) {
      if (high) irqs.push_back(sched.now());
    });
  }
  std::uint32_t rd(std::uint32_t off) { return wdt.read(off, 4); }
  void wr(std::uint32_t off, std::uint32_t v) { wdt.write(off, v, 4); }

  Line irq, reset;
  std::vector<Time> irqs;
  Watchdog wdt{ctx, irq, reset};
};

// At reset: prescaler 128, divide 16 at 8 MHz is a 258 us tick; 0x8000 ticks.
constexpr Time kResetTimeout = Time{0x8000} * 129 * 16 * 125 * kNanosecond;

TEST_F(WatchdogTest, ResetsAnImageThatNeverStopsIt) {
  EXPECT_EQ(rd(kWtcon), 0x8021u);
  sched.advance_to(kResetTimeout - kNanosecond);
  EXPECT_FALSE(reset.level());
  EXPECT_EQ(rd(kWtcnt), 1u);
  sched.advance_to(kResetTimeout);
  EXPECT_TRUE(reset.level());
  EXPECT_TRUE(irqs.empty()) << "the interrupt is not enabled at reset";
  ASSERT_FALSE(diag.reports().empty());
  EXPECT_NE(diag.reports().back().text.find("watchdog reset"), std::string::npos);
}

TEST_F(WatchdogTest, StoppedFirstThingItNeverResets) {
  run_for(10 * kMicrosecond);
  wr(kWtcon, 0);
  std::uint32_t left = rd(kWtcnt);
  run_for(60 * kSecond);
  EXPECT_FALSE(reset.level());
  EXPECT_EQ(rd(kWtcnt), left) << "a stopped watchdog holds its count";
  EXPECT_EQ(left, 0x8000u);
}

TEST_F(WatchdogTest, KickingPostponesTheReset) {
  for (int i = 0; i < 10; ++i) {
    run_for(kSecond);
    wr(kWtcnt, 0x8000);
  }
  EXPECT_FALSE(reset.level());
  run_for(kResetTimeout);
  EXPECT_TRUE(reset.level());
}

TEST_F(WatchdogTest, IntervalModeInterruptsAndReloadsFromWtdat) {
  mclk.set_hz(64'000'000);
  wr(kWtcon, 0);
  wr(kWtdat, 1000);
  wr(kWtcnt, 500);
  wr(kWtcon, 63u << 8 | 3u << 3 | 1u << 5 | 1u << 2);  // 64 MHz / 64 / 128: 128 us a tick, interrupt only
  EXPECT_EQ(wdt.tick(), 128 * kMicrosecond);
  run_for(64 * kMillisecond + 128 * kMillisecond * 2);
  EXPECT_EQ(irqs, (std::vector<Time>{64 * kMillisecond, 192 * kMillisecond, 320 * kMillisecond}));
  EXPECT_FALSE(reset.level());
  run_for(64 * kMillisecond);
  EXPECT_EQ(rd(kWtcnt), 500u);
}

TEST_F(WatchdogTest, MclkChangeKeepsTheCount) {
  wr(kWtcon, 0x8020);  // reset values, reset disabled
  run_for(258 * kMicrosecond * 1000);
  EXPECT_EQ(rd(kWtcnt), 0x8000u - 1000);
  mclk.set_hz(64'000'000);  // ticks 8 times faster from now on
  run_for(258 * kMicrosecond * 1000 / 8);
  EXPECT_EQ(rd(kWtcnt), 0x8000u - 2000);
  EXPECT_TRUE(diag.reports().empty());
}

TEST_F(WatchdogTest, ZeroReloadIsReportedAndStops) {
  mclk.set_hz(64'000'000);
  wr(kWtdat, 0);
  wr(kWtcnt, 10);
  wr(kWtcon, 1u << 5 | 1u << 2);  // /16 at 64 MHz: 250 ns
  run_for(kMillisecond);
  EXPECT_EQ(irqs.size(), 1u);
  EXPECT_EQ(rd(kWtcnt), 0u);
  EXPECT_FALSE(diag.reports().empty());
}

}  // namespace
}  // namespace sim::soc
