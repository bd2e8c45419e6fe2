// Interrupt controller: what latches, what reaches the core, who is served first.
#include "soc/intc.h"

#include <gtest/gtest.h>

#include "model_context.h"

namespace sim::soc {
namespace {

constexpr std::uint32_t kIntcon = 0x00, kIntpnd = 0x04, kIntmod = 0x08, kIntmsk = 0x0c, kIspr = 0x20,
                        kIspc = 0x24, kFispc = 0x3c;
// Bit 0 turns the FIQ line off and bit 1 the IRQ line: 0x0 has both on and 0x3 both off.
constexpr std::uint32_t kVectoredIrqOn = 0x1;  // FIQ line off
// Covers the 26 source bits, 0 to 25, and the global mask bit above them.
constexpr std::uint32_t kAllMasked = 0x07ffffff;

struct IntcTest : ::testing::Test, ModelContext {
  Intc intc{ctx};

  void SetUp() override {
    intc.write(kIntcon, kVectoredIrqOn, 4);
  }
  // Rewrites the whole mask: the given bits are opened and all others are masked again. Calls do
  // not add up, so a source has to be named again together with the global bit.
  void unmask(std::uint32_t bits) { intc.write(kIntmsk, kAllMasked & ~bits, 4); }
  std::uint32_t reg(std::uint32_t off) { return intc.read(off, 4); }
};

TEST_F(IntcTest, AMaskedRequestLatchesButDoesNotReachTheCore) {
  intc.source(10).pulse();
  EXPECT_EQ(reg(kIntpnd), 1u << 10);
  EXPECT_FALSE(intc.irq().level());
  unmask(1u << 10);  // global bit still set
  EXPECT_FALSE(intc.irq().level());
  unmask((1u << 10) | Intc::kGlobalMask);
  EXPECT_TRUE(intc.irq().level()) << "the old request is delivered once unmasked";
}

TEST_F(IntcTest, IspcClearsOnlyTheBitsWrittenAndInServiceFollows) {
  unmask((1u << 10) | (1u << 11) | Intc::kGlobalMask);
  intc.source(10).pulse();
  intc.source(11).pulse();
  // Both requests are waiting and the higher bit wins. Taking it marks source 11 in service but
  // leaves it pending until the acknowledge below, which clears both registers' bits.
  ASSERT_EQ(intc.take_irq(), 11);
  EXPECT_EQ(reg(kIspr), 1u << 11);
  intc.write(kIspc, 1u << 11, 4);
  EXPECT_EQ(reg(kIntpnd), 1u << 10);
  EXPECT_EQ(reg(kIspr), 0u);
  EXPECT_TRUE(intc.irq().level()) << "timer 3 is still pending";
  intc.write(kIspc, 1u << 10, 4);
  EXPECT_FALSE(intc.irq().level());
}

TEST_F(IntcTest, IntpndIsReadOnly) {
  intc.source(3).pulse();
  // A writable register would lose bit 3 by this; the request must survive and the write must be
  // reported.
  intc.write(kIntpnd, 0, 4);
  EXPECT_EQ(reg(kIntpnd), 1u << 3);
  EXPECT_FALSE(diag.reports().empty());
}

TEST_F(IntcTest, ALevelSourceStillHighIsPendingAgainAfterItsAcknowledge) {
  unmask((1u << 21) | Intc::kGlobalMask);
  // raise() keeps the request high, unlike pulse(). An acknowledge during that time cannot get rid
  // of it, so the device has to be quieted before the second one.
  intc.source(21).raise();
  intc.write(kIspc, 1u << 21, 4);
  EXPECT_EQ(reg(kIntpnd), 1u << 21);
  intc.source(21).lower();
  intc.write(kIspc, 1u << 21, 4);
  EXPECT_EQ(reg(kIntpnd), 0u);
}

// Out of reset, EINT0 (bit 25) is served first and ADC (bit 0) last.
TEST_F(IntcTest, ResetPriorityServesTheHighestBitFirst) {
  unmask(0x03ffffff | Intc::kGlobalMask);
  const int order[] = {25, 21, 17, 13, 11, 10, 7, 3, 1, 0};
  // All ten are latched before the first is taken, so every choice is made among the requests
  // still waiting.
  for (int n : order) intc.source(n).pulse();
  for (int n : order) {
    SCOPED_TRACE(n);
    ASSERT_EQ(intc.take_irq(), n);
    // Without this acknowledge the source would stay pending; after the tenth one nothing is left
    // and take_irq() gives no value.
    intc.write(kIspc, 1u << n, 4);
  }
  EXPECT_EQ(intc.take_irq(), std::nullopt);
}

TEST_F(IntcTest, IntmodRoutesASourceToFiqAndItsOwnAcknowledge) {
  // SetUp() left the FIQ line off, so it has to be turned on before a routed source can show
  // there.
  intc.write(kIntcon, 0x0, 4);  // IRQ and FIQ lines on
  intc.write(kIntmod, 1u << 13, 4);
  unmask((1u << 13) | Intc::kGlobalMask);
  intc.source(13).pulse();
  EXPECT_TRUE(intc.fiq().level());
  EXPECT_FALSE(intc.irq().level());
  // The two acknowledge registers each serve their own kind, so a handler that writes the wrong
  // one leaves its request standing.
  intc.write(kIspc, 1u << 13, 4);  // I_ISPC does not clear an FIQ source
  EXPECT_TRUE(intc.fiq().level());
  intc.write(kFispc, 1u << 13, 4);
  EXPECT_FALSE(intc.fiq().level());
}

TEST_F(IntcTest, IntconIrqDisableKeepsTheLineLow) {
  intc.write(kIntcon, 0x3, 4);  // IRQ and FIQ off
  unmask((1u << 10) | Intc::kGlobalMask);
  intc.source(10).pulse();
  EXPECT_FALSE(intc.irq().level());
  // The request came while the line was off and was kept, so turning IRQ on delivers it without a
  // new pulse.
  intc.write(kIntcon, kVectoredIrqOn, 4);
  EXPECT_TRUE(intc.irq().level());
}

TEST_F(IntcTest, PrioritiesOtherThanTheResetOnesAreReported) {
  intc.write(0x10, 0x1b1b1b1b, 4);  // I_PSLV as sys_init writes it
  // This value counts as the reset order and must pass in silence; the write to the next register
  // does change the order and has to be reported.
  EXPECT_TRUE(diag.reports().empty());
  intc.write(0x14, 0x1f00, 4);
  EXPECT_FALSE(diag.reports().empty());
}

}  // namespace
}  // namespace sim::soc
