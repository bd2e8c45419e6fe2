#pragma once
// Audio files for the codec: the speaker written to a 16-bit stereo WAV, and
// a WAV of any rate and channel count read as frames for the microphone.
#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

#include "soc/iis.h"

namespace sim::host {

using soc::AudioFrame;

// Writes every frame it is given; the header is finished by close() or the
// destructor. The file is created at once with `frame_hz` and re-created at
// the first frame if that frame's rate differs.
class WavWriter {
 public:
  explicit WavWriter(std::string path, double frame_hz = 31250);
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  void write(AudioFrame f, double frame_hz);
  void close();
  std::uint64_t frames() const { return frames_; }
  // Frames that arrived at another rate than the file's (written as they are).
  std::uint64_t off_rate_frames() const { return off_rate_; }

 private:
  void open(double frame_hz);
  void flush();

  std::string path_;
  SNDFILE* file_ = nullptr;
  int rate_ = 0;
  std::vector<std::int16_t> pending_;
  std::uint64_t frames_ = 0, off_rate_ = 0;
};

// The whole file as stereo frames at `frame_hz`: mono is doubled, from more
// channels the first two are kept, other rates are converted by libsamplerate.
// Throws std::runtime_error naming the file.
std::vector<AudioFrame> read_wav_frames(const std::string& path, double frame_hz);

// Hands out the frames once, then silence.
class FrameSource {
 public:
  explicit FrameSource(std::vector<AudioFrame> frames) : frames_(std::move(frames)) {}
  AudioFrame next() { return pos_ < frames_.size() ? frames_[pos_++] : AudioFrame{}; }
  bool finished() const { return pos_ >= frames_.size(); }

 private:
  std::vector<AudioFrame> frames_;
  std::size_t pos_ = 0;
};

}  // namespace sim::host
