#include "host/media/wav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <filesystem>
#include <numbers>

#include <unistd.h>

#include "common/files.h"

namespace sim::host {
namespace {

// The process id keeps two test runs at the same time from writing to one file; within a run the
// callers' names keep files apart.
std::string temp_path(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("s3cev40-" + std::to_string(::getpid()) + "-" + name)).string();
}

// Samples are interleaved and libsndfile counts whole frames here, so 8 samples in 4 channels are
// written as 2 frames. A failed open ends only this helper, not the calling test.
void write_wav(const std::string& path, int rate, int channels, const std::vector<short>& samples) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr);
  sf_writef_short(f, samples.data(), static_cast<sf_count_t>(samples.size()) / channels);
  sf_close(f);
}

// The header of a file written, as libsndfile reads it.
void read_info(const std::string& path, SF_INFO& info) {
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr);
  sf_close(f);
}

TEST(Wav, SpeakerFileHoldsEveryFrameAtItsRate) {
  std::string path = temp_path("speaker.wav");
  std::vector<AudioFrame> frames;
  for (int i = 0; i < 10000; ++i)
    frames.push_back({static_cast<std::int16_t>(i * 3 - 15000), static_cast<std::int16_t>(-i)});
  {
    WavWriter w(path);
    for (const AudioFrame& f : frames) w.write(f, 31250);
    EXPECT_EQ(w.frames(), frames.size());
  }
  SF_INFO info{};
  ASSERT_NO_FATAL_FAILURE(read_info(path, info));
  EXPECT_EQ(info.samplerate, 31250);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.frames, 10000);
  EXPECT_EQ(read_wav_frames(path, 31250), frames) << "same rate: the samples come back unchanged";
  std::filesystem::remove(path);
}

// What a killed program leaves, while the writer is still open: the frames
// written so far, the header telling of all but the last second at most,
// and of all of them after a flush.
TEST(Wav, TheFileOnDiskHoldsWhatWasFlushedBeforeItIsClosed) {
  std::string path = temp_path("unclosed.wav");
  constexpr long long kRate = 31250, kFrames = kRate * 5 / 2;
  WavWriter w(path, kRate);
  for (long long i = 0; i < kFrames; ++i) w.write({static_cast<std::int16_t>(i), 0}, kRate);
  long long told = testfiles::wav_header_frames(path);
  EXPECT_GE(told, kFrames - kRate - 4096);
  EXPECT_LE(44 + 4 * told, static_cast<long long>(std::filesystem::file_size(path)));
  w.flush();
  EXPECT_EQ(testfiles::wav_header_frames(path), kFrames);
  EXPECT_EQ(44 + 4 * kFrames, static_cast<long long>(std::filesystem::file_size(path)));
  EXPECT_TRUE(w.ok());
  w.close();
  std::filesystem::remove(path);
}

TEST(Wav, TheFirstFrameSetsTheFileRate) {
  std::string path = temp_path("rate.wav");
  {
    WavWriter w(path);
    w.write({1, 2}, 20833.33);
    w.write({3, 4}, 31250);
    EXPECT_EQ(w.off_rate_frames(), 1u);
  }
  SF_INFO info{};
  ASSERT_NO_FATAL_FAILURE(read_info(path, info));
  EXPECT_EQ(info.samplerate, 20833);
  EXPECT_EQ(info.frames, 2);
  std::filesystem::remove(path);
}

TEST(Wav, MicrophoneFileOfAnotherRateAndChannelCountIsConverted) {
  std::string path = temp_path("mic.wav");
  // One second of a 440 Hz mono tone at 8 kHz, amplitude 16000.
  std::vector<short> tone(8000);
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<short>(std::lround(16000 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / 8000)));
  write_wav(path, 8000, 1, tone);
  std::vector<AudioFrame> frames = read_wav_frames(path, 31250);
  // 8000 frames at 8 kHz last one second, which is 31250 frames at the target rate; the tolerance
  // allows for rounding at the ends.
  EXPECT_NEAR(static_cast<double>(frames.size()), 31250, 2);
  int crossings = 0, peak = 0;
  // The first and last 1000 frames are left out because a resampling filter distorts the signal
  // near its edges. Adding to i avoids an unsigned subtraction that would wrap for a short result.
  for (std::size_t i = 1000; i + 1000 < frames.size(); ++i) {
    ASSERT_EQ(frames[i].left, frames[i].right) << "mono goes to both channels";
    crossings += (frames[i - 1].left < 0) != (frames[i].left < 0);
    peak = std::max(peak, std::abs(int{frames[i].left}));
  }
  // With 31250 frames, 29250 remain, or 0.936 s. A 440 Hz tone changes sign twice a period, giving
  // about 824 crossings there.
  double seconds = static_cast<double>(frames.size() - 2000) / 31250;
  EXPECT_NEAR(crossings / 2.0 / seconds, 440, 3) << "the pitch is kept";
  EXPECT_NEAR(peak, 16000, 300) << "the level is kept";
  std::filesystem::remove(path);
}

TEST(Wav, FromManyChannelsTheFirstTwoAreKept) {
  std::string path = temp_path("quad.wav");
  write_wav(path, 31250, 4, {100, 200, 300, 400, -1, -2, -3, -4});
  EXPECT_EQ(read_wav_frames(path, 31250), (std::vector<AudioFrame>{{100, 200}, {-1, -2}}));
  std::filesystem::remove(path);
}

TEST(Wav, AnUnreadableFileIsNamed) {
  try {
    read_wav_frames("/nonexistent/mic.wav", 31250);
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/mic.wav"), std::string::npos);
  }
}

TEST(Wav, SamplesBeyondFullScaleAreClampedAndNanIsSilence) {
  std::string path = temp_path("float.wav");
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  // Four stereo frames, scaled by 32768: 0.5 becomes 16384 and 0.25 becomes 8192, while 1.5 and
  // infinity stop at 32767.
  const std::vector<float> samples = {0.5f, nan, 1.5f, -2.0f, inf, -inf, -nan, 0.25f};
  ASSERT_TRUE(testfiles::write_float_wav(path, 31250, 2, samples));
  EXPECT_EQ(read_wav_frames(path, 31250),
            (std::vector<AudioFrame>{{16384, 0}, {32767, -32768}, {32767, -32768}, {0, 8192}}));
  // Converted to another rate, a NaN must not spread through the filter either.
  for (const AudioFrame& a : read_wav_frames(path, 44100)) {
    EXPECT_LE(std::abs(int{a.left}), 32768);
    EXPECT_LE(std::abs(int{a.right}), 32768);
  }
  std::filesystem::remove(path);
}

TEST(Wav, RatesNoRecordingHasAreRefusedNamingTheFile) {
  for (int rate : {123, 999, 384001}) {
    SCOPED_TRACE(rate);
    std::string path = temp_path("rate" + std::to_string(rate) + ".wav");
    write_wav(path, rate, 1, std::vector<short>(64, 1000));
    try {
      WavReader r(path, 31250);
      // A non-fatal failure lets the file be removed and the remaining rates run.
      ADD_FAILURE() << "taken";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(path + ": a sample rate of " + std::to_string(rate) + " Hz"),
                std::string::npos)
          << e.what();
    }
    std::filesystem::remove(path);
  }
  // Both limits are inclusive: 1000 and 384000 pass, while 999 and 384001 above do not.
  for (int rate : {1000, 8000, 384000}) {
    SCOPED_TRACE(rate);
    std::string path = temp_path("rate" + std::to_string(rate) + ".wav");
    write_wav(path, rate, 1, std::vector<short>(64, 1000));
    EXPECT_NO_THROW(WavReader(path, 31250));
    std::filesystem::remove(path);
  }
  EXPECT_THROW(WavReader(std::filesystem::temp_directory_path().string(), 31250), std::runtime_error);
}

// The microphone takes a file block by block: the frames it hands out are
// those of a whole-file conversion, and a reader asked for a few frames of a
// long file reads no more than it needs.
TEST(Wav, TheMicrophoneStreamsTheSameFramesAsAWholeConversion) {
  std::string path = temp_path("long.wav");
  std::vector<short> noise(3 * 11025);
  std::uint32_t x = 1;
  // A fixed seed and arithmetic modulo 2^32 give the same noise in each run. The shift by 17
  // leaves 15 bits, so values lie between 0 and 32767.
  for (short& v : noise) v = static_cast<short>((x = x * 1664525u + 1013904223u) >> 17);
  write_wav(path, 11025, 1, noise);
  std::vector<AudioFrame> whole = read_wav_frames(path, 31250);
  EXPECT_NEAR(static_cast<double>(whole.size()), 3 * 31250, 3);
  WavSource mic(path, 31250);
  std::vector<AudioFrame> streamed;
  // Ten calls beyond the end show that an exhausted source keeps giving silence.
  for (std::size_t i = 0; i < whole.size() + 10; ++i) streamed.push_back(mic.next());
  EXPECT_TRUE(std::equal(whole.begin(), whole.end(), streamed.begin()));
  EXPECT_EQ(streamed.back(), AudioFrame{}) << "silence after the end";
  EXPECT_EQ(read_wav_frames(path, 31250, 100), std::vector<AudioFrame>(whole.begin(), whole.begin() + 100));
  std::filesystem::remove(path);
}

TEST(Wav, FrameSourcePlaysOnceThenSilence) {
  FrameSource s({{1, 2}, {3, 4}});
  EXPECT_EQ(s.next(), (AudioFrame{1, 2}));
  EXPECT_EQ(s.next(), (AudioFrame{3, 4}));
  // The source counts as finished once its last frame is handed out, before a silent one is drawn.
  EXPECT_TRUE(s.finished());
  EXPECT_EQ(s.next(), AudioFrame{});
}

}  // namespace
}  // namespace sim::host
