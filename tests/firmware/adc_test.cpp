/*
 * Runs the firmware's ADC driver on the simulated board, with lambdas supplying input levels as
 * fractions of full scale. The fixture calls adc_init before each test; the tests then compare the
 * driver's answers with the converter's ADCCON register and the connected levels.
 */
#include <gtest/gtest.h>

#include "input_drivers.h"

namespace fwtest {
namespace {

constexpr double kFullScale = sim::soc::Adc::kFullScale;
constexpr std::uint32_t kStandby = sim::soc::Adc::kStandby;

class AdcTest : public InputDriverTest {
 protected:
  void SetUp() override {
    InputDriverTest::SetUp();
    h.call("adc_init");
  }
  std::uint32_t adccon() { return h.board().adc.peek("ADCCON"); }
};

TEST_F(AdcTest, InitLeavesTheConverterInStandbyAndOnWakesIt) {
  EXPECT_TRUE(adccon() & kStandby);
  EXPECT_EQ(h.call("adc_status"), 0u);
  h.call("adc_on");
  EXPECT_FALSE(adccon() & kStandby);
  EXPECT_EQ(h.call("adc_status"), 1u);
  h.call("adc_off");
  EXPECT_TRUE(adccon() & kStandby);
  EXPECT_EQ(h.call("adc_status"), 0u);
}

TEST_F(AdcTest, ChannelsFourToSevenFoldOntoZeroToThree) {
  const double levels[] = {0.1, 0.3, 0.6, 0.9};
  for (int i = 0; i < 4; ++i) h.board().adc.connect(i, [l = levels[i]] { return l; });
  // Full scale on the upper inputs exposes a driver that selects them: channel 6 must read the 0.6
  // of input 2.
  for (int i = 4; i < 8; ++i) h.board().adc.connect(i, [] { return 1.0; });
  for (std::uint32_t ch = 0; ch < 8; ++ch) {
    SCOPED_TRACE(ch);
    std::uint32_t expect = static_cast<std::uint32_t>(std::lround(levels[ch & 3] * kFullScale));
    EXPECT_EQ(h.call("adc_getSample", {ch}), expect);
  }
}

TEST_F(AdcTest, SampleIsTheTruncatedMeanOfFiveConversionsAfterTheSettlingOne) {
  // The conversion that the input switch starts is never read: 0 stands for it.
  const std::vector<int> conversions = {0, 1000, 1001, 1001, 1002, 1003};
  std::size_t n = 0;
  // The index stops at the last entry but n keeps counting, so an extra conversion shows in the
  // final check.
  h.board().adc.connect(2, [&] { return conversions[std::min(n++, conversions.size() - 1)] / kFullScale; });
  // The last five sum to 5007, and 5007 / 5 = 1001.4 gives 1001; averaging from the settling 0
  // would give 800.
  EXPECT_EQ(h.call("adc_getSample", {2}), 1001u);
  EXPECT_EQ(n, conversions.size());
}

TEST_F(AdcTest, SamplingLeavesStandbyButNotTheState) {
  h.board().adc.connect(3, [] { return 0.5; });
  // No adc_on precedes this, so adc_getSample must get its conversion from standby by itself.
  EXPECT_EQ(h.call("adc_getSample", {3}), 512u);
  EXPECT_EQ(h.call("adc_status"), 0u);
}

}  // namespace
}  // namespace fwtest
