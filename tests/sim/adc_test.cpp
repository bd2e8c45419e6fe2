/*
 * Drives the ADC model through its registers in virtual time and checks its results, flags, timing
 * and interrupt. The fixture supplies the clock, the input levels and a counter of interrupt
 * requests. Tests set a level, start a conversion and advance the scheduler before reading back,
 * since nothing converts until time passes.
 */
#include "soc/adc.h"

#include <gtest/gtest.h>

#include <cmath>

#include "model_context.h"

namespace sim::soc {
namespace {

constexpr std::uint32_t kAdccon = 0x0, kAdcpsr = 0x4, kAdcdat = 0x8;

class AdcTest : public ::testing::Test, public ModelContext {
 protected:
  AdcTest() {
    mclk.set_hz(64'000'000);
    // Counts changes to high; a change to low adds 0.
    irq.on_change([this](bool high) { requests += high; });
    // The level is looked up when the model samples it, not when it is connected, so a test can
    // change an input between start and sampling.
    for (int i = 0; i < Adc::kInputs; ++i) adc.connect(i, [this, i] { return levels[static_cast<std::size_t>(i)]; });
  }
  std::uint32_t rd(std::uint32_t off) { return adc.read(off, 4); }
  void wr(std::uint32_t off, std::uint32_t v) { adc.write(off, v, 4); }
  // Starts a conversion of `ain` out of standby, as the touchscreen driver does.
  void start(int ain) { wr(kAdccon, static_cast<std::uint32_t>(ain) << Adc::kMuxShift | Adc::kStart); }

  Line irq;
  int requests = 0;
  std::array<double, Adc::kInputs> levels{};
  // Declared last because it is built from the interrupt line, and so that its inputs' levels
  // exist before it does.
  Adc adc{ctx, irq};
};

TEST_F(AdcTest, ResetsInStandbyWithNoResult) {
  EXPECT_EQ(rd(kAdccon), Adc::kStandby);
  EXPECT_EQ(rd(kAdcdat), 0u);
}

TEST_F(AdcTest, EndFlagIsReadOnlyAndClearedByANewStart) {
  wr(kAdcpsr, 0x13);  // 10.6 us a conversion
  levels[2] = 0.25;
  start(2);
  run_for(20 * kMicrosecond);
  std::uint32_t con = rd(kAdccon);
  ASSERT_TRUE(con & Adc::kEnd);
  EXPECT_EQ(rd(kAdcdat), 256u);

  // Writing the flag back as 1 neither keeps it set nor sets it.
  wr(kAdccon, con & ~Adc::kStart);
  EXPECT_TRUE(rd(kAdccon) & Adc::kEnd) << "a write without start leaves the old result's flag";
  levels[2] = 0.5;
  wr(kAdccon, con | Adc::kStart);  // read-modify-write with the old flag 1
  EXPECT_FALSE(rd(kAdccon) & Adc::kEnd);
  // 5 us is short of the 10.6 us a conversion takes; the further 10 us below bring the total to 15
  // us and past its end.
  run_for(5 * kMicrosecond);
  EXPECT_FALSE(rd(kAdccon) & Adc::kEnd) << "still converting";
  EXPECT_EQ(rd(kAdcdat), 256u) << "the old result stays until the new one";
  run_for(10 * kMicrosecond);
  EXPECT_TRUE(rd(kAdccon) & Adc::kEnd);
  EXPECT_EQ(rd(kAdcdat), 512u);
  // One request for each of the two starts; the write without the start bit caused none.
  EXPECT_EQ(requests, 2);
}

TEST_F(AdcTest, ConversionTimeFollowsPrescalerAndMclk) {
  struct Case {
    std::uint32_t psr;
    std::uint64_t mclk_hz;
    Time clock;  // one conversion clock: MCLK / (2 * (psr + 1))
  };
  // For example, 0x13 is 19, so 64 MHz / (2 * 20) is 1.6 MHz, or 625 ns a clock. With 0xff the
  // divisor is 512, which gives 8 us.
  const Case cases[] = {
      {0x13, 64'000'000, 625 * kNanosecond},  // the driver's set-up: 1.6 MHz
      {0x00, 64'000'000, 31'250 * kPicosecond},
      {0xff, 64'000'000, 8 * kMicrosecond},
      {0x13, 8'000'000, 5 * kMicrosecond},  // before the PLL is set
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ADCPSR " << c.psr << " MCLK " << c.mclk_hz);
    mclk.set_hz(c.mclk_hz);
    wr(kAdcpsr, c.psr);
    EXPECT_EQ(adc.conversion_clock(), c.clock);
    Time t0 = sched.now();
    start(0);
    // Bit 0 reads 1 until the conversion begins at the next conversion clock.
    EXPECT_TRUE(rd(kAdccon) & Adc::kStart);
    // Each edge is checked one time unit before and exactly on it, so a model that is early or
    // late by a single unit fails.
    sched.advance_to(t0 + c.clock - 1);
    EXPECT_TRUE(rd(kAdccon) & Adc::kStart);
    sched.advance_to(t0 + c.clock);
    EXPECT_FALSE(rd(kAdccon) & Adc::kStart);
    // One clock passes before the conversion begins, then the conversion itself follows.
    Time end = t0 + c.clock * (1 + Adc::kClocksPerConversion);
    sched.advance_to(end - 1);
    EXPECT_FALSE(rd(kAdccon) & Adc::kEnd);
    sched.advance_to(end);
    EXPECT_TRUE(rd(kAdccon) & Adc::kEnd);
  }
}

TEST_F(AdcTest, MultiplexerSelectsTheInputAndSamplesAtTheStart) {
  // Every input gets its own level, so a result taken from the wrong channel shows up as a wrong
  // code.
  for (int i = 0; i < Adc::kInputs; ++i) levels[static_cast<std::size_t>(i)] = (i + 1) / 10.0;
  for (int i = 0; i < Adc::kInputs; ++i) {
    SCOPED_TRACE(i);
    start(i);
    run_for(kMicrosecond);  // begun: the input is held
    // Changed after sampling: if the model read the input at the end instead, the code would be
    // about 51 too high.
    levels[static_cast<std::size_t>(i)] += 0.05;
    run_for(20 * kMicrosecond);
    EXPECT_EQ(rd(kAdcdat), static_cast<std::uint32_t>(std::lround((i + 1) / 10.0 * Adc::kFullScale)));
    levels[static_cast<std::size_t>(i)] -= 0.05;
  }
}

TEST_F(AdcTest, ResultIsTenBitsClampedToTheReference) {
  // Levels beyond the range must stop at the end codes 0 and 1023 instead of wrapping within ten
  // bits.
  const std::pair<double, std::uint32_t> cases[] = {{-0.5, 0}, {0.0, 0}, {1.0, 1023}, {1.7, 1023}};
  for (auto [level, code] : cases) {
    levels[1] = level;
    start(1);
    run_for(20 * kMicrosecond);
    EXPECT_EQ(rd(kAdcdat), code) << level;
  }
}

TEST_F(AdcTest, StartInStandbyWaitsForWakeUp) {
  levels[0] = 0.5;
  // The start stays pending: after a whole millisecond the bit still reads 1, no interrupt has
  // come, and one diagnostic has been reported.
  wr(kAdccon, Adc::kStandby | Adc::kStart);
  run_for(kMillisecond);
  EXPECT_EQ(rd(kAdccon), Adc::kStandby | Adc::kStart);
  EXPECT_EQ(requests, 0);
  EXPECT_EQ(diag.reports().size(), 1u);
  // This write has no start bit, so the conversion that follows comes from the start remembered in
  // standby.
  wr(kAdccon, 0);  // wake
  run_for(20 * kMicrosecond);
  EXPECT_EQ(rd(kAdccon), Adc::kEnd);
  EXPECT_EQ(rd(kAdcdat), 512u);
}

TEST_F(AdcTest, ReadStartBeginsTheNextConversionOnEachDataRead) {
  wr(kAdccon, Adc::kReadStart | 3u << Adc::kMuxShift);
  levels[3] = 0.1;
  run_for(kMillisecond);
  EXPECT_EQ(requests, 0) << "nothing starts before the first read";
  // Returns the old result, still 0, and starts the first conversion.
  EXPECT_EQ(rd(kAdcdat), 0u);
  // No virtual time has passed since that read, so sampling is still ahead and takes 0.2. The 205
  // below confirms it, as 0.1 would give about 102.
  levels[3] = 0.2;
  run_for(20 * kMicrosecond);
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(rd(kAdcdat), 205u);  // and this read starts the next one
  run_for(20 * kMicrosecond);
  EXPECT_EQ(requests, 2);
}

TEST_F(AdcTest, InterruptRequestedOnceAtEachEnd) {
  for (int n = 1; n <= 3; ++n) {
    start(0);
    run_for(20 * kMicrosecond);
    EXPECT_EQ(requests, n);
    // The line must have dropped again, or the next conversion could not produce another change to
    // high.
    EXPECT_FALSE(irq.level()) << "a pulse, not a held level";
  }
}

}  // namespace
}  // namespace sim::soc
