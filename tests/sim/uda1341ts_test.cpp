/*
 * Talks to a simulated audio codec over its three-wire control bus by toggling pins, then checks
 * the decoded bytes, the settings they produce and the sound that passes. send() clocks out one
 * byte and transfer() puts an address byte, with the mode line low, before its data bytes. The
 * codec remembers the last address, so the order of transfers matters and a test may leave the
 * codec selected for the next byte. Audio goes in through dac_frame() and comes back at the
 * speaker callback, while adc_frame() pulls from a microphone callback; protocol errors show up as
 * diagnostic reports.
 */
#include "board/uda1341ts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model_context.h"

namespace sim::board {
namespace {

using soc::AudioFrame;
using soc::IisClocking;

// A comparable short form of the codec's record of a byte; `data` is true when the mode line was
// high.
struct Sent {
  std::uint8_t value;
  bool data;
  bool operator==(const Sent&) const = default;
};

// The members are public because the table of bad transfers reaches them through a Uda1341tsTest&,
// which a derived test class may not do with protected members.
class Uda1341tsTest : public ::testing::Test, public ModelContext {
 public:
  Uda1341tsTest() {
    // The bus rests with all three lines high. send() relies on this for its first mode change and
    // leaves mode and clock high again when it ends.
    for (Pin* p : {&mode, &clock, &data}) p->port_drive(true, true);
    codec.on_speaker([this](AudioFrame f, double hz) {
      speaker.push_back(f);
      speaker_hz = hz;
    });
    // 8 MHz / 31250 Hz = 256, so these clocks agree with the 256 fs that init() selects.
    iis.frame_hz = 31250;
    iis.codec_clock_hz = 8e6;
  }
  // The edges of the driver's byte routine: mode set with the clock high,
  // then per bit clock low, data, clock high; mode and clock high at the end.
  void send(std::uint8_t v, bool data_mode, unsigned bits = 8) {
    mode.port_drive(true, data_mode);
    for (unsigned i = 0; i < bits; ++i) {
      clock.port_drive(true, false);
      // The bit is set up while the clock is low, since the codec takes it on the rising edge that
      // follows.
      data.port_drive(true, (v >> i) & 1);
      clock.port_drive(true, true);
    }
    mode.port_drive(true, true);
  }
  void transfer(std::uint8_t address, std::initializer_list<std::uint8_t> bytes) {
    send(address, false);
    for (std::uint8_t b : bytes) send(b, true);
  }
  // What uda1341ts_init sends.
  void init() {
    transfer(0x16, {0x60, 0x20});
    transfer(0x14, {0xc2, 0xe1});
    transfer(0x14, {0x1f});
    transfer(0x16, {0x81});
    transfer(0x16, {0x83});
  }
  std::vector<Sent> decoded() const {
    std::vector<Sent> v;
    for (const auto& b : codec.l3_bytes()) v.push_back({b.value, b.data_mode});
    return v;
  }
  std::string last_report() const { return diag.reports().empty() ? "" : diag.reports().back().text; }

  Pin mode, clock, data;
  Uda1341ts codec{ctx, mode, clock, data};
  IisClocking iis;
  std::vector<AudioFrame> speaker;
  double speaker_hz = 0;
};

TEST_F(Uda1341tsTest, DecodesTheStartUpBytesWithTheirModeLine) {
  init();
  const std::vector<Sent> expected = {{0x16, false}, {0x60, true}, {0x20, true}, {0x14, false},
                                      {0xc2, true},  {0xe1, true}, {0x14, false}, {0x1f, true},
                                      {0x16, false}, {0x81, true}, {0x16, false}, {0x83, true}};
  EXPECT_EQ(decoded(), expected);
  EXPECT_TRUE(diag.reports().empty()) << last_report();
  EXPECT_EQ(codec.resets(), 1u);
  EXPECT_EQ(codec.system_clock_fs(), 256u);
  EXPECT_EQ(codec.input_format(), 0u);
  // Extended registers need two bytes: 0xc2 selected register 2 and 0xe1 then carried the value 1.
  EXPECT_EQ(codec.extended(2), 0x01u);
  EXPECT_EQ(codec.attenuation(), 0x1fu);
  EXPECT_TRUE(codec.dac_powered());
  EXPECT_TRUE(codec.adc_powered());
  EXPECT_FALSE(codec.muted());
}

TEST_F(Uda1341tsTest, BitsArriveLeastSignificantFirstOnTheRisingClock) {
  // 0x01 and 0x80 are mirror images, so a decoder that took the bits in the wrong order would swap
  // them.
  for (std::uint8_t v : {0x01, 0x80, 0x3e, 0xa5}) {
    transfer(0x14, {v});
    EXPECT_EQ(codec.l3_bytes().back().value, v);
  }
  // The data line changing while the clock is high is not a bit.
  send(0x14, false);
  mode.port_drive(true, true);
  for (int i = 0; i < 8; ++i) {
    clock.port_drive(true, false);
    data.port_drive(true, i == 0);
    clock.port_drive(true, true);
    // The data line is inverted after each rising edge. A decoder that followed it while the clock
    // stayed high would end with 0xfe instead of 0x01.
    data.port_drive(true, !(i == 0));
  }
  EXPECT_EQ(codec.l3_bytes().back().value, 0x01);
  EXPECT_EQ(codec.attenuation(), 0x01);
}

TEST_F(Uda1341tsTest, AttenuationSetsTheSpeakerLevel) {
  init();
  struct Case {
    std::uint8_t byte;
    double gain;
  };
  // Codes 0 and 1 are full level and each further step takes 1 dB, so 0x1f (31) is -30 dB and
  // 20000 becomes 632. From 0x3c up the output is silent.
  const Case cases[] = {{0x00, 1.0}, {0x01, 1.0}, {0x02, std::pow(10.0, -1 / 20.0)},
                        {0x1f, std::pow(10.0, -30 / 20.0)}, {0x3b, std::pow(10.0, -58 / 20.0)},
                        {0x3c, 0.0}, {0x3f, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "attenuation " << int(c.byte));
    transfer(0x14, {c.byte});
    speaker.clear();
    codec.dac_frame(iis, AudioFrame{20000, -20000});
    ASSERT_EQ(speaker.size(), 1u);
    EXPECT_EQ(speaker[0].left, static_cast<std::int16_t>(std::lround(20000 * c.gain)));
    EXPECT_EQ(speaker[0].right, static_cast<std::int16_t>(std::lround(-20000 * c.gain)));
  }
  EXPECT_DOUBLE_EQ(speaker_hz, 31250.0);
}

TEST_F(Uda1341tsTest, MuteAndDacPowerSilenceTheSpeakerButFramesStillCount) {
  init();
  // init() leaves the attenuation at 0x1f; full level lets the last frame come through as exactly
  // 1000.
  transfer(0x14, {0x00});
  transfer(0x14, {0x84});  // mute
  codec.dac_frame(iis, AudioFrame{1000, 1000});
  EXPECT_TRUE(codec.muted());
  transfer(0x14, {0x80});
  // The mute was lifted just before, so the silence of the second frame comes from the DAC's power
  // bit alone.
  transfer(0x16, {0x82});  // DAC off, ADC on
  codec.dac_frame(iis, AudioFrame{1000, 1000});
  transfer(0x16, {0x83});
  codec.dac_frame(iis, AudioFrame{1000, 1000});
  // Three frames in give three out: a silenced frame is delivered as zeros, not skipped.
  EXPECT_EQ(speaker, (std::vector<AudioFrame>{{0, 0}, {0, 0}, {1000, 1000}}));
}

TEST_F(Uda1341tsTest, TheAdcDeliversTheMicrophoneOnlyWhilePowered) {
  init();
  int n = 0;
  codec.set_microphone([&] {
    ++n;
    return AudioFrame{static_cast<std::int16_t>(n), static_cast<std::int16_t>(-n)};
  });
  EXPECT_EQ(codec.adc_frame(iis), (AudioFrame{1, -1}));
  transfer(0x16, {0x81});  // ADC off
  // This call still runs the microphone callback and takes n to 2, which is why the next frame
  // holds 3.
  EXPECT_EQ(codec.adc_frame(iis), AudioFrame{});
  transfer(0x16, {0x83});
  EXPECT_EQ(codec.adc_frame(iis), (AudioFrame{3, -3})) << "the microphone goes on while the ADC is off";
}

TEST_F(Uda1341tsTest, SilenceFromTheMicrophoneByDefault) {
  init();
  EXPECT_EQ(codec.adc_frame(iis), AudioFrame{});
}

TEST_F(Uda1341tsTest, BytesThatDoNotFitTheProtocolAreReported) {
  // `act` drives the bus into one error and `says` is a phrase the newest report must contain.
  struct Case {
    const char* what;
    std::function<void(Uda1341tsTest&)> act;
    const char* says;
  };
  const Case cases[] = {
      {"short address byte", [](Uda1341tsTest& t) { t.send(0x14, false, 7); }, "after 7 bits"},
      {"nine clocks in an address", [](Uda1341tsTest& t) {
         t.mode.port_drive(true, false);
         for (int i = 0; i < 9; ++i) {
           t.clock.port_drive(true, false);
           t.clock.port_drive(true, true);
         }
         t.mode.port_drive(true, true);
       }, "after the 8 bits"},
      {"data cut by an address", [](Uda1341tsTest& t) {
         t.send(0x14, false);
         // Five bits of a data byte are left pending; the address sent next is what reveals the
         // cut.
         t.send(0x3f, true, 5);
         t.send(0x14, false);
       }, "cut short after 5 bits"},
      {"another device", [](Uda1341tsTest& t) { t.send(0x24, false); }, "not the codec"},
      {"type 11", [](Uda1341tsTest& t) { t.send(0x17, false); }, "type 11"},
      {"DATA1", [](Uda1341tsTest& t) { t.transfer(0x15, {0x00}); }, "DATA1"},
      {"extended data without address", [](Uda1341tsTest& t) { t.transfer(0x14, {0xe1}); }, "no extended address"},
      {"undefined extended register", [](Uda1341tsTest& t) { t.transfer(0x14, {0xc3}); }, "register 3"},
      {"neither EA nor ED", [](Uda1341tsTest& t) { t.transfer(0x14, {0xc8}); }, "neither"},
      {"DC filter", [](Uda1341tsTest& t) { t.transfer(0x16, {0x21}); }, "DC filter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Uda1341tsTest& t = *this;
    t.send(0x24, false);  // deselect the codec between cases
    // Taken after the deselecting byte, because that foreign address makes a report of its own.
    std::size_t before = diag.reports().size();
    c.act(t);
    ASSERT_GT(diag.reports().size(), before);
    EXPECT_NE(last_report().find(c.says), std::string::npos) << last_report();
  }
}

TEST_F(Uda1341tsTest, DataForAnotherDeviceOrWithoutAddressChangesNothing) {
  // The codec is fresh and has had no address, so this data byte belongs to no one.
  send(0x00, true);
  EXPECT_NE(last_report().find("no valid address byte"), std::string::npos) << last_report();
  init();
  std::size_t n = diag.reports().size();
  // Had the codec accepted these bytes, 0x3f would have changed the attenuation and 0x84 would
  // have muted it.
  transfer(0x24, {0x3f, 0x84});  // another device's DATA0 bytes
  EXPECT_EQ(diag.reports().size(), n + 1) << "the foreign address is reported, its data is not";
  EXPECT_EQ(codec.attenuation(), 0x1f);
  EXPECT_FALSE(codec.muted());
}

TEST_F(Uda1341tsTest, ASystemClockThatDoesNotMatchTheIisIsReported) {
  transfer(0x16, {0x00});  // 512 fs
  codec.dac_frame(iis, AudioFrame{});
  EXPECT_NE(last_report().find("512 fs but the IIS gives 256 fs"), std::string::npos) << last_report();
  std::size_t n = diag.reports().size();
  codec.dac_frame(iis, AudioFrame{});
  EXPECT_EQ(diag.reports().size(), n) << "reported once, not every frame";
  // Back to 256 fs, which matches the IIS clocks again, so the next frame adds no report.
  transfer(0x16, {0x20});
  codec.dac_frame(iis, AudioFrame{});
  EXPECT_EQ(diag.reports().size(), n);
}

}  // namespace
}  // namespace sim::board
