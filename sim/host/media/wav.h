#pragma once
// Audio files for the codec: the speaker written to a 16-bit stereo WAV, and
// a WAV of any rate and channel count read as frames for the microphone.
#include <samplerate.h>
#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

#include "soc/iis.h"

namespace sim::host {

using soc::AudioFrame;

// Writes every frame it is given; the header is finished by close() or the
// destructor, and brought up to date at every flush() and once a second of
// sound, so that a file cut short (the program killed) holds what was
// flushed, and no more than a second less. The file is created at once
// with `frame_hz` and re-created at the first frame if that frame's rate
// differs. After a write error nothing more is written; error() names the file.
class WavWriter {
 public:
  explicit WavWriter(std::string path, double frame_hz = 31250);
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  void write(AudioFrame f, double frame_hz);
  // The frames so far to the file, its header saying so.
  void flush();
  void close();
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  std::uint64_t frames() const { return frames_; }
  // Frames that arrived at another rate than the file's (written as they are).
  std::uint64_t off_rate_frames() const { return off_rate_; }

 private:
  void open(double frame_hz);
  void write_pending();
  void fail();

  std::string path_;
  std::string error_;
  SNDFILE* file_ = nullptr;
  int rate_ = 0;
  std::vector<std::int16_t> pending_;
  std::uint64_t frames_ = 0, off_rate_ = 0;
  std::uint64_t headed_ = 0;  // frames the header tells of
};

// Sample rates taken from a file: what a microphone recording can have.
constexpr int kMinWavRate = 1000, kMaxWavRate = 384000;

// A WAV file of any channel count read as stereo frames at `frame_hz`, one
// block at a time: mono is doubled, from more channels the first two are
// kept, another rate is converted by libsamplerate as the frames are taken.
// Samples beyond full scale are clamped and NaN is silence. The constructor
// checks the file and throws std::runtime_error naming it.
class WavReader {
 public:
  WavReader(const std::string& path, double frame_hz);
  ~WavReader();
  WavReader(const WavReader&) = delete;
  WavReader& operator=(const WavReader&) = delete;

  // Up to `n` frames into `out`; fewer only at the end of the file.
  std::size_t read(AudioFrame* out, std::size_t n);

 private:
  void fill();  // the next block of the file into in_

  std::string path_;
  SNDFILE* file_ = nullptr;
  SRC_STATE* src_ = nullptr;  // none when the file is at frame_hz
  double ratio_ = 1;
  int channels_ = 0;
  std::vector<float> raw_, in_, out_;  // as in the file; stereo in; stereo out
  std::size_t in_pos_ = 0;             // frames of in_ already taken
  bool end_of_file_ = false, done_ = false;
};

// The file's frames, at most `max_frames` of them (see WavReader).
std::vector<AudioFrame> read_wav_frames(const std::string& path, double frame_hz,
                                        std::size_t max_frames = static_cast<std::size_t>(-1));

// The microphone from a file: the frames once, read as they are taken, then silence.
class WavSource {
 public:
  WavSource(const std::string& path, double frame_hz) : reader_(path, frame_hz) {}
  AudioFrame next();

 private:
  WavReader reader_;
  std::vector<AudioFrame> block_;
  std::size_t pos_ = 0;
  bool finished_ = false;
};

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
