// The L3 byte routine and uda1341ts_init as the codec on the bus decodes
// them, edge by edge from the port pins.
#include <gtest/gtest.h>

#include "audio_board.h"
#include "inputs.h"

namespace fwtest {
namespace {

constexpr std::uint32_t kAddrMode = 0, kDataMode = 1;
constexpr std::uint32_t kLeftLed = 1, kRightLed = 2;

struct Byte {
  std::uint8_t value;
  bool data_mode;
  bool operator==(const Byte&) const = default;
};

class L3 : public AudioBoard {
 public:
  // Listens on the port pins themselves: B5 is the clock, A9 the data and B4 the mode line. The
  // callback is installed before a test makes its first call, so no edge of a byte is missed.
  void SetUp() override {
    AudioBoard::SetUp();
    sim::Pin& clock = h.board().ports.pin('B', 5);
    clock.on_change([this](bool high) {
      Time t = h.now();
      // The first edge has no predecessor and gives no gap. Starting from kNever lets the first
      // real gap become the minimum.
      if (!edges.empty()) shortest = std::min(shortest, t - edges.back());
      edges.push_back(t);
      // Data and mode count only at the rising edge, so a byte leaves eight entries in each list
      // but sixteen in `edges`.
      if (high) {
        data_bits.push_back(h.board().ports.pin('A', 9).level());
        mode_bits.push_back(h.board().ports.pin('B', 4).level());
      }
    });
  }
  std::vector<Byte> decoded() {
    std::vector<Byte> v;
    for (const auto& b : h.board().codec.l3_bytes()) v.push_back({b.value, b.data_mode});
    return v;
  }
  std::size_t codec_reports() {
    std::size_t n = 0;
    for (const auto& r : h.board().diag.reports()) n += r.source == "uda1341ts";
    return n;
  }
  std::vector<bool> data_bits, mode_bits;
  std::vector<Time> edges;
  Time shortest = sim::kNever;
};

TEST_F(L3, UdaInitBytesAsTheCodecDecodesThem) {
  h.call("uda1341ts_init");
  // A false entry is an address and the true entries after it are data for it. The pair 0xc2, 0xe1
  // selects extended register 2 and gives it the value 1, and 0x1f is the attenuation; both are
  // read back from the codec below.
  const std::vector<Byte> expected = {{0x16, false}, {0x60, true}, {0x20, true}, {0x14, false},
                                      {0xc2, true},  {0xe1, true}, {0x14, false}, {0x1f, true},
                                      {0x16, false}, {0x81, true}, {0x16, false}, {0x83, true}};
  EXPECT_EQ(decoded(), expected);
  EXPECT_EQ(codec_reports(), 0u) << "every byte fits the protocol";
  const auto& codec = h.board().codec;
  EXPECT_EQ(codec.resets(), 1u);
  EXPECT_EQ(codec.system_clock_fs(), 256u);
  EXPECT_EQ(codec.extended(2), 0x01u) << "microphone sensitivity 0, mixer on input 1";
  EXPECT_EQ(codec.attenuation(), 0x1fu);
  EXPECT_TRUE(codec.dac_powered());
  EXPECT_TRUE(codec.adc_powered());
  EXPECT_EQ(h.call("uda1341ts_getvol"), kVolMed);
  EXPECT_EQ(h.call("uda1341ts_status", {1}), 1u);
  EXPECT_EQ(h.call("uda1341ts_status", {2}), 1u);
}

TEST_F(L3, DataGoesOutLeastSignificantBitFirstOnTheRisingClock) {
  struct Case {
    std::uint32_t byte, mode;
  };
  for (Case c : {Case{0x01, kDataMode}, Case{0x80, kDataMode}, Case{0x16, kAddrMode}}) {
    SCOPED_TRACE(::testing::Message() << "byte " << c.byte << " mode " << c.mode);
    // The lists keep growing from call to call, so without clearing them the second byte would be
    // checked against the first one's bits.
    data_bits.clear();
    mode_bits.clear();
    h.call("L3_putByte", {c.byte, c.mode});
    ASSERT_EQ(data_bits.size(), 8u) << "eight rising clock edges";
    // 0x16 is 00010110 in binary, so the data line must read 0, 1, 1, 0, 1, 0, 0, 0 over the eight
    // edges.
    for (unsigned i = 0; i < 8; ++i) {
      EXPECT_EQ(data_bits[i], ((c.byte >> i) & 1) != 0) << "bit " << i;
      EXPECT_EQ(mode_bits[i], c.mode == kDataMode) << "mode line at bit " << i;
    }
    EXPECT_TRUE(h.board().ports.pin('B', 4).level()) << "mode line idle high";
    EXPECT_TRUE(h.board().ports.pin('B', 5).level()) << "clock line idle high";
  }
}

TEST_F(L3, AByteLeavesTheLedsAsTheyWere) {
  struct Case {
    bool left, right;
  };
  // Four LED states, three bytes and two modes give 24 combinations, each set up afresh from both
  // LEDs off. The lamps on the board and the driver's own answer are checked separately.
  for (Case leds : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    for (std::uint32_t byte : {0x00u, 0xffu, 0xa5u}) {
      for (std::uint32_t mode : {kAddrMode, kDataMode}) {
        SCOPED_TRACE(::testing::Message() << "left " << leds.left << " right " << leds.right << " byte " << byte
                                          << " mode " << mode);
        h.call("led_off", {kLeftLed | kRightLed});
        if (leds.left) h.call("led_on", {kLeftLed});
        if (leds.right) h.call("led_on", {kRightLed});
        h.call("L3_putByte", {byte, mode});
        EXPECT_EQ(led_lit(h, Led::kLeft), leds.left);
        EXPECT_EQ(led_lit(h, Led::kRight), leds.right);
        EXPECT_EQ(h.call("led_status", {kLeftLed}), leds.left ? 1u : 0u);
        EXPECT_EQ(h.call("led_status", {kRightLed}), leds.right ? 1u : 0u);
      }
    }
  }
}

TEST_F(L3, EveryClockPhaseLastsTheShortDelay) {
  h.call("L3_putByte", {0x5a, kDataMode});
  // Eight falling and eight rising edges, so `shortest` covers the low and the high phases alike.
  ASSERT_EQ(edges.size(), 16u);
  // Four passes of a loop of at least four instructions each.
  const sim::Board& b = h.board();
  // The floor is 4 passes times 4 instructions, 16 instructions in all, turned into time at the
  // present master clock. It is a lower bound, not the expected length.
  Time pass_floor = b.mclk.cycles(16 * b.cpu.cycles_per_instruction());
  EXPECT_GE(shortest, pass_floor) << "the delay loop was optimised away or shortened";
}

}  // namespace
}  // namespace fwtest
