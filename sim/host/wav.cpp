/*
 * Writes speaker frames to a WAV in batches through libsndfile, and reads a whole sound file into
 * the same kind of frames. Reading goes through floating point: first the channels are brought to
 * two, then the rate is converted if it differs, and only the result is rounded to 16 bits.
 */
#include "host/wav.h"

#include <samplerate.h>

#include <cmath>
#include <stdexcept>

namespace sim::host {

namespace {
constexpr int kChannels = 2;
constexpr std::size_t kFlushFrames = 4096;

// Full scale is 32768, so 0.5 gives 16384 and 1.0 is cut to 32767. The limits come before the
// cast, which is undefined for values out of range.
std::int16_t to_pcm16(float v) {
  float x = std::round(v * 32768.0f);
  if (x > 32767.0f) x = 32767.0f;
  if (x < -32768.0f) x = -32768.0f;
  return static_cast<std::int16_t>(x);
}
}  // namespace

WavWriter::WavWriter(std::string path, double frame_hz) : path_(std::move(path)) { open(frame_hz); }

WavWriter::~WavWriter() { close(); }

void WavWriter::open(double frame_hz) {
  // Opening the same path for writing starts the file over, so write() does this only while no
  // frame has been taken.
  if (file_) sf_close(file_);
  SF_INFO info{};
  info.samplerate = static_cast<int>(std::lround(frame_hz));
  info.channels = kChannels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  file_ = sf_open(path_.c_str(), SFM_WRITE, &info);
  // After a failure file_ is null, and later calls of write() and close() do nothing.
  if (!file_) throw std::runtime_error(path_ + ": cannot write the WAV file: " + sf_strerror(nullptr));
  rate_ = info.samplerate;
}

void WavWriter::write(AudioFrame f, double frame_hz) {
  if (!file_) return;
  // Rates are compared rounded, as in the header: 31250.2 counts as 31250.
  int rate = static_cast<int>(std::lround(frame_hz));
  if (rate != rate_) {
    if (frames_ == 0) open(frame_hz);
    else ++off_rate_;
  }
  pending_.push_back(f.left);
  pending_.push_back(f.right);
  ++frames_;
  if (pending_.size() >= kFlushFrames * kChannels) flush();
}

void WavWriter::flush() {
  if (!file_ || pending_.empty()) return;
  // libsndfile counts frames here, not samples, hence the division.
  sf_writef_short(file_, pending_.data(), static_cast<sf_count_t>(pending_.size() / kChannels));
  pending_.clear();
}

void WavWriter::close() {
  if (!file_) return;
  flush();
  sf_close(file_);
  file_ = nullptr;
}

std::vector<AudioFrame> read_wav_frames(const std::string& path, double frame_hz) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) throw std::runtime_error(path + ": cannot read the sound file: " + sf_strerror(nullptr));
  std::vector<float> raw(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
  // Fewer frames than the header promised may arrive; from here on only `got` counts.
  sf_count_t got = sf_readf_float(f, raw.data(), info.frames);
  sf_close(f);
  if (info.channels < 1 || got < 0) throw std::runtime_error(path + ": no audio channels");

  std::vector<float> stereo(static_cast<std::size_t>(got) * kChannels);
  for (sf_count_t i = 0; i < got; ++i) {
    const float* in = &raw[static_cast<std::size_t>(i) * static_cast<std::size_t>(info.channels)];
    stereo[2 * static_cast<std::size_t>(i)] = in[0];
    stereo[2 * static_cast<std::size_t>(i) + 1] = info.channels > 1 ? in[1] : in[0];
  }

  if (static_cast<double>(info.samplerate) != frame_hz && got > 0) {
    double ratio = frame_hz / static_cast<double>(info.samplerate);
    // Room for the rounded-up length and one spare frame: 100 frames from 44100 to 31250 Hz need
    // 70.9, so 72 are allotted.
    std::vector<float> out(static_cast<std::size_t>(std::ceil(static_cast<double>(got) * ratio)) * kChannels + kChannels);
    SRC_DATA d{};
    d.data_in = stereo.data();
    d.input_frames = static_cast<long>(got);
    d.data_out = out.data();
    d.output_frames = static_cast<long>(out.size() / kChannels);
    d.src_ratio = ratio;
    int err = src_simple(&d, SRC_SINC_MEDIUM_QUALITY, kChannels);
    if (err) throw std::runtime_error(path + ": rate conversion failed: " + src_strerror(err));
    // The converter reports how many frames it made; the unused rest is cut off.
    out.resize(static_cast<std::size_t>(d.output_frames_gen) * kChannels);
    stereo.swap(out);
  }

  std::vector<AudioFrame> frames(stereo.size() / kChannels);
  for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = {to_pcm16(stereo[2 * i]), to_pcm16(stereo[2 * i + 1])};
  return frames;
}

}  // namespace sim::host
