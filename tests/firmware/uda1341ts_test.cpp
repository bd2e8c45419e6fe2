// The codec driver: volume, mute and converter power as the codec model
// applies them to what the speaker plays and what the ADC records.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "audio_board.h"

namespace fwtest {
namespace {

// Calls the firmware's codec driver on the board and checks the outcome by the last byte sent to
// the codec, by the codec model's state and by the samples that are played or recorded. The
// fixture fills a clip with one constant level, so a single output sample is enough to read the
// gain or tell silence. Its tests call init before they play or record. The last test uses no
// fixture: it runs the firmware from its start and compares the whole sequence of start-up bytes.
constexpr std::uint32_t kClip = 0x0c600000;
// One bit per converter, matching the low two bits of the power byte checked below: 0x83 with both
// on, 0x81 with only the DAC, 0x82 with only the ADC.
constexpr std::uint32_t kUdaDac = 1, kUdaAdc = 2;

class Uda1341ts : public AudioBoard {
 public:
  // The level the speaker gives a clip of constant 20000 played by DMA.
  std::int16_t played_level() {
    // Frames of an earlier playback must go, or the count of 100 below would include them.
    speaker.clear();
    h.call("iis_play", {kClip, 400, 0});
    wait_stopped(ms(10));
    EXPECT_EQ(speaker.frames().size(), 100u);
    // The -1 keeps missing output apart from silence, which is 0.
    return speaker.frames().empty() ? -1 : speaker.frames().back().left;
  }
  std::uint8_t last_byte() { return h.board().codec.l3_bytes().back().value; }
  void SetUp() override {
    AudioBoard::SetUp();
    // 100 frames of two 16-bit samples make up the 400 bytes that played_level plays.
    put_frames(h, kClip, std::vector<AudioFrame>(100, AudioFrame{20000, 20000}));
  }
};

TEST_F(Uda1341ts, SetvolMovesTheAttenuationAndTheSpeakerLevel) {
  init(kIisDma);
  struct Case {
    std::uint32_t vol;
    std::uint8_t attenuation;
    double db;  // -1000: silent
  };
  // The attenuation is 63 minus the volume, cut to six bits: 63 - 32 = 0x1f, while 63 - 0x40 = -1
  // becomes 0x3f. Steps 0 and 1 both give 0 dB, each further step takes 1 dB, and from 0x3c on the
  // output is silent.
  const Case cases[] = {{63, 0x00, 0},   {62, 0x01, 0},     {61, 0x02, -1},     {32, 0x1f, -30},
                        {4, 0x3b, -58},  {3, 0x3c, -1000},  {0, 0x3f, -1000},   {0x40, 0x3f, -1000},
                        {0x41, 0x3e, -1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "volume " << c.vol);
    h.call("uda1341ts_setvol", {c.vol});
    EXPECT_EQ(last_byte(), c.attenuation) << "byte sent";
    EXPECT_EQ(h.board().codec.attenuation(), c.attenuation) << "as the codec decoded it";
    // The driver keeps the argument and not the six bits it sent, so 0x40 reads back as 0x40.
    EXPECT_EQ(h.call("uda1341ts_getvol"), c.vol) << "kept as passed";
    // At -30 dB the level is 20000 * 10^-1.5 = 632.46, rounded to 632.
    double want = c.db < -999 ? 0 : std::round(20000 * std::pow(10.0, c.db / 20));
    EXPECT_EQ(played_level(), want);
  }
}

TEST_F(Uda1341ts, MuteTakesOnlyBitZero) {
  init(kIisDma);
  h.call("uda1341ts_mute", {1});
  EXPECT_EQ(last_byte(), 0x84);
  EXPECT_TRUE(h.board().codec.muted());
  EXPECT_EQ(played_level(), 0);
  // 2 is not zero, but its bit 0 is clear, so this call unmutes. A plain test for nonzero would
  // keep the codec muted.
  h.call("uda1341ts_mute", {2});
  EXPECT_EQ(last_byte(), 0x80);
  EXPECT_FALSE(h.board().codec.muted());
  EXPECT_EQ(played_level(), 20000);
}

TEST_F(Uda1341ts, ConverterPowerFollowsOnAndOff) {
  init(kIisDma);
  set_microphone(h, std::vector<AudioFrame>(100000, AudioFrame{1234, -1234}));
  auto recorded = [&] {
    // The pattern makes sure that neither old samples nor zeros already in memory can pass for a
    // new recording.
    std::memset(h.bytes(kRecBufferMin, 400), 0x55, 400);
    h.call("iis_rec", {kRecBufferMin, 400});
    wait_stopped(ms(10));
    return sdram_frames(h, kRecBufferMin, 400).back();
  };
  EXPECT_EQ(recorded(), (AudioFrame{1234, -1234}));

  h.call("uda1341ts_off", {kUdaAdc});
  EXPECT_EQ(last_byte(), 0x81);
  EXPECT_EQ(h.call("uda1341ts_status", {kUdaAdc}), 0u);
  EXPECT_EQ(h.call("uda1341ts_status", {kUdaDac}), 1u);
  EXPECT_FALSE(h.board().codec.adc_powered());
  EXPECT_EQ(recorded(), AudioFrame{}) << "an unpowered ADC records silence";

  h.call("uda1341ts_on", {kUdaAdc});
  EXPECT_EQ(last_byte(), 0x83);
  EXPECT_EQ(recorded(), (AudioFrame{1234, -1234}));

  h.call("uda1341ts_off", {kUdaDac});
  EXPECT_EQ(last_byte(), 0x82);
  EXPECT_EQ(played_level(), 0) << "an unpowered DAC plays silence";
}

TEST_F(Uda1341ts, AlarmWavHasTheClipsLengthAndALevelThatFollowsTheVolume) {
  init(kIisDma);
  std::filesystem::create_directories(TEST_OUTPUT_DIR);
  double level[2];
  const std::uint32_t volumes[2] = {kVolMax, kVolMed};
  for (int i = 0; i < 2; ++i) {
    std::string path = std::string(TEST_OUTPUT_DIR) + "/alarm-volume-" + std::to_string(volumes[i]) + ".wav";
    h.call("uda1341ts_setvol", {volumes[i]});
    {
      // The inner scope ends the recorder before the file is opened for reading.
      SpeakerWav wav(h, path);
      h.call("iis_play", {kAlarmAddr, kAlarmBytes, 0});
      // The clip lasts 512000 / 4 / 31250 = 4.096 s, so it ends within the limit.
      wait_stopped(s(5));
    }
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << path;
    std::vector<short> pcm(static_cast<std::size_t>(info.frames) * 2);
    sf_readf_short(f, pcm.data(), info.frames);
    sf_close(f);
    EXPECT_EQ(info.samplerate, 31250);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.frames * 4, kAlarmBytes) << "512000 bytes of 16-bit stereo";
    double sum = 0;
    // Only the left channel is summed, so the mean below divides by frames and not by samples.
    for (std::size_t k = 0; k < pcm.size(); k += 2) sum += static_cast<double>(pcm[k]) * pcm[k];
    level[i] = std::sqrt(sum / static_cast<double>(info.frames));
  }
  EXPECT_GT(level[0], 3000) << "the alarm is loud at full volume";
  // The ratio of the two RMS levels cancels the clip's own loudness and leaves the change made by
  // the volume.
  EXPECT_NEAR(20 * std::log10(level[1] / level[0]), -30, 0.2) << "volume 32 is 30 dB down";
}

TEST(Uda1341tsStartUp, MainBringsTheCodecUpAtMediumVolume) {
  Harness h;
  const auto& codec = h.board().codec;
  ASSERT_TRUE(h.run_until([&] { return codec.l3_bytes().size() >= 14; }, s(30), "the codec's start-up bytes"));
  // The whole list is compared, so an extra byte fails as well as a missing one. 0x81 and then
  // 0x83 switch on the DAC and then the ADC, and 0x1f is the attenuation of volume 32.
  const std::vector<std::uint8_t> expected = {0x16, 0x60, 0x20, 0x14, 0xc2, 0xe1, 0x14,
                                              0x1f, 0x16, 0x81, 0x16, 0x83, 0x14, 0x1f};
  std::vector<std::uint8_t> got;
  for (const auto& b : codec.l3_bytes()) got.push_back(b.value);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(codec.attenuation(), 0x1f);
  EXPECT_TRUE(codec.dac_powered() && codec.adc_powered());
  EXPECT_EQ(h.board().iis.peek("IISCON"), 0x32u) << "IIS in DMA mode, idle";
}

}  // namespace
}  // namespace fwtest
