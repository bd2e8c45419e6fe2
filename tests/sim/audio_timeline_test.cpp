// Sound on the virtual timeline: the speaker track holds each frame at its
// time with silence around it, the microphone gives its file's frame of now.
#include "host/media/audio_timeline.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace sim::host {
namespace {

constexpr double kHz = 31250;

std::string scratch(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("s3cev40_" + name)).string();
}

// Start of frame i, cut to a whole Time unit. At 31250 Hz frames lie 32 µs apart, so frame 15625
// starts at 0.5 s and frame 37500 at 1.2 s.
Time frame_time(std::uint64_t i) { return static_cast<Time>(static_cast<double>(i) * kSecond / kHz); }

TEST(SpeakerTrack, FramesSitAtTheirTimesWithSilenceBeforeBetweenAndAfter) {
  std::string path = scratch("track.wav");
  {
    SpeakerTrack t(path, kHz);
    // Two bursts: 3 frames from 0.5 s, 2 frames from 1.2 s; the run ends at 2 s.
    for (std::uint64_t i = 0; i < 3; ++i) t.play(frame_time(15625 + i), AudioFrame{100, -100});
    // 10 ns off the frame grid is far less than a 32 µs frame, so these two still belong in slots
    // 37500 and 37501.
    for (std::uint64_t i = 0; i < 2; ++i) t.play(frame_time(37500 + i) + 10 * kNanosecond, AudioFrame{7, 8});
    // The end of the run sets the length, not the last sound: 2 s at 31250 Hz is 62500 frames, the
    // tail of them silent.
    t.close(2 * kSecond);
  }
  std::vector<AudioFrame> f = read_wav_frames(path, kHz);
  ASSERT_EQ(f.size(), 62500u) << "as long as the run";
  struct Case {
    std::size_t index;
    std::int16_t left;
  } cases[] = {{0, 0}, {15624, 0}, {15625, 100}, {15627, 100}, {15628, 0}, {37499, 0}, {37500, 7}, {37501, 7},
               {37502, 0}, {62499, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(f[c.index].left, c.left);
  }
  std::filesystem::remove(path);
}

TEST(SpeakerTrack, FramesFasterThanTheTrackFollowEachOther) {
  std::string path = scratch("fast.wav");
  {
    SpeakerTrack t(path, kHz);
    // All four claim slot 0 and the run ends at 0, so the track has to grow past its end time to
    // keep them in order.
    for (int i = 0; i < 4; ++i) t.play(0, AudioFrame{static_cast<std::int16_t>(i + 1), 0});
    t.close(0);
  }
  std::vector<AudioFrame> f = read_wav_frames(path, kHz);
  ASSERT_EQ(f.size(), 4u) << "nothing dropped";
  EXPECT_EQ(f[3].left, 4);
  std::filesystem::remove(path);
}

TEST(TimelineMic, GivesTheFramesOfNowWhenEverItIsAsked) {
  std::vector<AudioFrame> frames;
  for (int i = 0; i < 100; ++i) frames.push_back(AudioFrame{static_cast<std::int16_t>(i), 0});
  auto stream = std::make_shared<FrameSource>(frames);
  // The mic pulls the stream one frame at a time, so asking for frame 42 right after frame 0 makes
  // it skip the 41 between.
  TimelineMic mic([stream] { return stream->next(); }, kHz);
  EXPECT_EQ(mic.at(0).left, 0);
  EXPECT_EQ(mic.at(frame_time(42)).left, 42);
  EXPECT_EQ(mic.at(frame_time(42) + frame_time(1) / 2).left, 42);
  EXPECT_EQ(mic.at(frame_time(99)).left, 99);
  EXPECT_EQ(mic.at(frame_time(100)).left, 0) << "silence after the file";
}

}  // namespace
}  // namespace sim::host
