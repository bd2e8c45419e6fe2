/*
 * Checks how writes to the clock registers become the MCLK frequency, the clock gates of the
 * peripherals and the idle request to the core. Results are read from the shared clock object,
 * from the lines the model drives and from the diagnostic reports. The frequency depends on the
 * order of writes: the crystal feeds MCLK until the PLL is programmed, and slow mode overrides the
 * PLL until it is left.
 */
#include "soc/clock_power.h"

#include <gtest/gtest.h>

#include "model_context.h"

namespace sim::soc {
namespace {

constexpr std::uint32_t kPllcon = 0x0, kClkcon = 0x4, kClkslow = 0x8, kLocktime = 0xc;

class ClockPowerTest : public ::testing::Test, public ModelContext {
 protected:
  ClockPowerTest() {
    mclk.on_change([this](std::uint64_t hz) { changes.push_back(hz); });
  }
  std::uint32_t rd(std::uint32_t off) { return cp.read(off, 4); }
  void wr(std::uint32_t off, std::uint32_t v) { cp.write(off, v, 4); }

  Line idle;
  std::vector<std::uint64_t> changes;
  ClockPower cp{ctx, idle};
};

TEST_F(ClockPowerTest, StartsAtTheCrystalAndTakesThePllWhenProgrammed) {
  EXPECT_EQ(mclk.hz(), 8'000'000u);
  // This reset value would give 51.2 MHz, but it does not count until the register is written.
  EXPECT_EQ(rd(kPllcon), 0x38080u);
  wr(kLocktime, 0xfff);
  EXPECT_EQ(mclk.hz(), 8'000'000u) << "the lock time alone changes nothing";
  // MDIV 0x38, PDIV 2 and SDIV 1 give 64 * 8 MHz / (4 * 2) = 64 MHz.
  wr(kPllcon, 0x38021);  // sys_init
  wr(kClkslow, 0x8);
  EXPECT_EQ(mclk.hz(), 64'000'000u);
  // One entry for three writes: listeners hear of a new frequency, not of a register write.
  EXPECT_EQ(changes, (std::vector<std::uint64_t>{64'000'000}));
  EXPECT_TRUE(diag.reports().empty());
}

TEST_F(ClockPowerTest, PllOutputFollowsTheDividers) {
  struct Case {
    std::uint32_t pllcon;
    std::uint64_t hz;  // (MDIV + 8) * 8 MHz / ((PDIV + 2) * 2^SDIV)
  };
  const Case cases[] = {
      {0x38021, 64'000'000}, {0x38080, 51'200'000}, {0x34031, 48'000'000},
      {0x48032, 32'000'000}, {0x0c020, 40'000'000}, {0x2c022, 26'000'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "PLLCON 0x" << std::hex << c.pllcon);
    EXPECT_EQ(ClockPower::pll_hz(c.pllcon), c.hz);
    wr(kPllcon, c.pllcon);
    EXPECT_EQ(mclk.hz(), c.hz);
  }
}

TEST_F(ClockPowerTest, SlowModeDividesTheCrystalAndLeavingItReturnsToThePll) {
  wr(kPllcon, 0x38021);
  // Bit 4 selects slow mode and the low bits divide: 8 MHz / (2 * 4) = 1 MHz. A divider of 0 below
  // leaves the crystal undivided.
  wr(kClkslow, 0x10 | 4);
  EXPECT_EQ(mclk.hz(), 1'000'000u);
  EXPECT_EQ(diag.reports().size(), 1u) << "the slow divider is an assumption: said when used";
  wr(kClkslow, 0x10);
  EXPECT_EQ(mclk.hz(), 8'000'000u);
  wr(kPllcon, 0x48032);
  EXPECT_EQ(mclk.hz(), 8'000'000u) << "the PLL does not feed MCLK in slow mode";
  // The PLL setting written during slow mode takes effect only now.
  wr(kClkslow, 0x0);
  EXPECT_EQ(mclk.hz(), 32'000'000u);
}

TEST_F(ClockPowerTest, OverclockAndPllOffWithoutSlowModeAreReported) {
  wr(kPllcon, 0x5c011);  // 100 * 8 MHz / 3 / 2 = 133 MHz
  EXPECT_EQ(diag.reports().size(), 1u);
  // Going back to 64 MHz adds no report, so the second one comes from the write of 0x20 below.
  wr(kPllcon, 0x38021);
  wr(kClkslow, 0x20);
  EXPECT_EQ(diag.reports().size(), 2u);
  EXPECT_EQ(mclk.hz(), 64'000'000u);
}

TEST_F(ClockPowerTest, GatesFollowClkcon) {
  for (int b = ClockPower::kFirstGate; b <= ClockPower::kLastGate; ++b) EXPECT_TRUE(cp.gate(b).level()) << b;
  int timer_changes = 0;
  cp.gate(3).on_change([&](bool) { ++timer_changes; });
  wr(kClkcon, 0x7ff8 & ~(1u << 3) & ~(1u << 8));
  EXPECT_FALSE(cp.gate(3).level());
  EXPECT_FALSE(cp.gate(8).level());
  EXPECT_TRUE(cp.gate(10).level());
  // 0x588 is bits 3, 7, 8 and 10, so gate 3 comes back on: one change down and one up.
  wr(kClkcon, rd(kClkcon) | 0x588);  // startSensorsEmulator
  EXPECT_TRUE(cp.gate(3).level());
  EXPECT_EQ(timer_changes, 2);
  // Bit 2 is the idle request and not a gate.
  EXPECT_THROW(cp.gate(2), std::out_of_range);
}

TEST_F(ClockPowerTest, IdleRequestsTheCoreToSleepUntilWoken) {
  wr(kClkcon, 0x7ff8);
  EXPECT_FALSE(idle.level());
  wr(kClkcon, rd(kClkcon) | ClockPower::kIdle);  // sleep()
  EXPECT_TRUE(idle.level());
  EXPECT_EQ(rd(kClkcon), 0x7ffcu);
  // Waking has to clear the idle bit, or the next sleep would raise no new edge on the line.
  cp.wake();
  EXPECT_FALSE(idle.level());
  EXPECT_EQ(rd(kClkcon), 0x7ff8u) << "waking leaves every other bit as it was";
  int requests = 0;
  idle.on_change([&](bool high) { requests += high; });
  wr(kClkcon, rd(kClkcon) | ClockPower::kIdle);
  EXPECT_EQ(requests, 1) << "a second sleep requests again";
}

}  // namespace
}  // namespace sim::soc
