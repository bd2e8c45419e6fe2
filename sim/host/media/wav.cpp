/*
 * Writes 16-bit stereo WAV files and reads sound files as stereo frames at a wanted rate, through
 * libsndfile and libsamplerate. The writer gathers samples in pending_ and passes them on in
 * batches; its first error sticks and stops later writing. The reader turns a block of the file
 * into stereo floats in in_, then copies or rate-converts them into 16-bit frames. read_wav_frames
 * collects these in one vector, while WavSource hands them out singly.
 */
#include "host/media/wav.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/input_file.h"

namespace sim::host {

namespace {
constexpr int kChannels = 2;
constexpr std::size_t kFlushFrames = 4096;

constexpr std::size_t kBlockFrames = 4096;  // read and converted at a time

// Full scale is [-1, 1]; NaN is silence.
float full_scale(float v) {
  // std::clamp would let a NaN through, as its comparisons are false, and casting that to an
  // integer is undefined.
  if (std::isnan(v)) return 0.0f;
  return std::clamp(v, -1.0f, 1.0f);
}

// libsndfile's text for a failed system call, without its decoration.
std::string plain_error(std::string why) {
  const std::string system = "System error : ";
  // "System error : Disk full." becomes "Disk full".
  if (why.rfind(system, 0) == 0) why.erase(0, system.size());
  if (!why.empty() && why.back() == '.') why.pop_back();
  return why;
}

// Scales by 32768, so 0.5 gives 16384 and -1 gives -32768; +1 would give 32768, one more than 16
// bits hold, and is cut to 32767.
std::int16_t to_pcm16(float v) {
  float x = std::round(full_scale(v) * 32768.0f);
  if (x > 32767.0f) x = 32767.0f;
  if (x < -32768.0f) x = -32768.0f;
  return static_cast<std::int16_t>(x);
}
}  // namespace

WavWriter::WavWriter(std::string path, double frame_hz) : path_(std::move(path)) { open(frame_hz); }

WavWriter::~WavWriter() { close(); }

void WavWriter::open(double frame_hz) {
  if (file_) sf_close(file_);
  SF_INFO info{};
  info.samplerate = static_cast<int>(std::lround(frame_hz));
  info.channels = kChannels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  file_ = sf_open(path_.c_str(), SFM_WRITE, &info);
  if (!file_) throw std::runtime_error(path_ + ": cannot write the WAV file: " + plain_error(sf_strerror(nullptr)));
  rate_ = info.samplerate;
}

void WavWriter::write(AudioFrame f, double frame_hz) {
  if (!file_ || !ok()) return;
  int rate = static_cast<int>(std::lround(frame_hz));
  if (rate != rate_) {
    // Once frames are counted the file's rate stays, so a frame at another rate is tallied and
    // kept unconverted. Before that the file can simply be opened anew at the new rate.
    if (frames_ != 0) {
      ++off_rate_;
    } else {
      try {
        open(frame_hz);
      } catch (const std::runtime_error& e) {
        error_ = e.what();
        return;
      }
    }
  }
  pending_.push_back(f.left);
  pending_.push_back(f.right);
  ++frames_;
  // A batch is 4096 frames, or 8192 samples. At 31250 Hz the eighth batch, at 32768 frames, is the
  // first to pass a second of sound and so to update the header.
  if (pending_.size() < kFlushFrames * kChannels) return;
  write_pending();
  // The header follows once a second of sound, and at each flush().
  if (frames_ >= headed_ + static_cast<std::uint64_t>(rate_)) flush();
}

void WavWriter::fail() {
  if (ok()) error_ = path_ + ": " + plain_error(sf_strerror(file_));
}

void WavWriter::write_pending() {
  if (!file_ || !ok() || pending_.empty()) return;
  auto frames = static_cast<sf_count_t>(pending_.size() / kChannels);
  bool written = sf_writef_short(file_, pending_.data(), frames) == frames;
  pending_.clear();
  if (!written) fail();
}

void WavWriter::flush() {
  write_pending();
  // After write_pending() succeeds the file holds all of frames_, so the header may claim that
  // many; an unchanged count needs no update.
  if (!file_ || !ok() || headed_ == frames_) return;
  headed_ = frames_;
  sf_command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
  if (sf_error(file_) != SF_ERR_NO_ERROR) fail();
}

// Setting file_ to null makes later write(), flush() and close() calls do nothing, so the
// destructor may follow an explicit close().
void WavWriter::close() {
  if (!file_) return;
  write_pending();
  if (int rc = sf_close(file_); rc != 0 && ok()) error_ = path_ + ": " + sf_error_number(rc);
  file_ = nullptr;
}

WavReader::WavReader(const std::string& path, double frame_hz) : path_(path) {
  try {
    check_input_file(path);
  } catch (const InputFileError& e) {
    throw std::runtime_error(e.what());
  }
  SF_INFO info{};
  file_ = sf_open(path.c_str(), SFM_READ, &info);
  if (!file_) throw std::runtime_error(path + ": cannot read the sound file: " + sf_strerror(nullptr));
  channels_ = info.channels;
  if (channels_ < 1) {
    // A constructor that throws gets no destructor call, so the file is closed by hand here and at
    // the checks below.
    sf_close(file_);
    throw std::runtime_error(path + ": no audio channels");
  }
  if (info.samplerate < kMinWavRate || info.samplerate > kMaxWavRate) {
    sf_close(file_);
    throw std::runtime_error(path + ": a sample rate of " + std::to_string(info.samplerate) +
                             " Hz is not one of a sound recording (" + std::to_string(kMinWavRate) + " to " +
                             std::to_string(kMaxWavRate) + " Hz are taken)");
  }
  if (static_cast<double>(info.samplerate) != frame_hz) {
    // Output frames per input frame: a 44100 Hz file read at 31250 Hz gives about 0.709.
    ratio_ = frame_hz / static_cast<double>(info.samplerate);
    int err = 0;
    src_ = src_new(SRC_SINC_MEDIUM_QUALITY, kChannels, &err);
    if (!src_) {
      sf_close(file_);
      throw std::runtime_error(path + ": rate conversion unavailable: " + src_strerror(err));
    }
  }
  raw_.resize(kBlockFrames * static_cast<std::size_t>(channels_));
}

WavReader::~WavReader() {
  if (src_) src_delete(src_);
  sf_close(file_);
}

void WavReader::fill() {
  sf_count_t got = sf_readf_float(file_, raw_.data(), static_cast<sf_count_t>(kBlockFrames));
  // A short block does not end the file; the next read, which gets nothing, does, and leaves in_
  // empty.
  if (got <= 0) {
    end_of_file_ = true;
    got = 0;
  }
  auto frames = static_cast<std::size_t>(got), ch = static_cast<std::size_t>(channels_);
  in_.resize(frames * kChannels);
  for (std::size_t i = 0; i < frames; ++i) {
    in_[2 * i] = full_scale(raw_[i * ch]);
    in_[2 * i + 1] = full_scale(raw_[i * ch + (ch > 1 ? 1 : 0)]);
  }
  in_pos_ = 0;
}

std::size_t WavReader::read(AudioFrame* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n && !done_) {
    if (in_pos_ * kChannels >= in_.size() && !end_of_file_) fill();
    std::size_t available = in_.size() / kChannels - in_pos_;
    if (!src_) {
      std::size_t k = std::min(available, n - got);
      for (std::size_t i = 0; i < k; ++i, ++in_pos_)
        out[got++] = {to_pcm16(in_[2 * in_pos_]), to_pcm16(in_[2 * in_pos_ + 1])};
      if (end_of_file_ && in_pos_ * kChannels >= in_.size()) done_ = true;
      continue;
    }
    out_.resize((n - got) * kChannels);
    SRC_DATA d{};
    d.data_in = in_.data() + in_pos_ * kChannels;
    d.input_frames = static_cast<long>(available);
    d.data_out = out_.data();
    d.output_frames = static_cast<long>(n - got);
    d.src_ratio = ratio_;
    // When the file ends the converter may still hold frames back; this flag makes it give them
    // out, and done_ waits until a call yields none.
    d.end_of_input = end_of_file_ ? 1 : 0;
    if (int err = src_process(src_, &d)) throw std::runtime_error(path_ + ": rate conversion failed: " + src_strerror(err));
    in_pos_ += static_cast<std::size_t>(d.input_frames_used);
    for (long i = 0; i < d.output_frames_gen; ++i)
      out[got++] = {to_pcm16(out_[2 * static_cast<std::size_t>(i)]), to_pcm16(out_[2 * static_cast<std::size_t>(i) + 1])};
    if (end_of_file_ && d.output_frames_gen == 0) done_ = true;
  }
  return got;
}

std::vector<AudioFrame> read_wav_frames(const std::string& path, double frame_hz, std::size_t max_frames) {
  WavReader r(path, frame_hz);
  std::vector<AudioFrame> frames;
  for (;;) {
    // With max_frames 10000 and a long file the requests are 4096, 4096 and 1808, then 0 ends the
    // loop.
    std::size_t at = frames.size(), want = std::min(kBlockFrames, max_frames - at);
    if (want == 0) break;
    frames.resize(at + want);
    std::size_t got = r.read(frames.data() + at, want);
    frames.resize(at + got);
    if (got < want) break;
  }
  return frames;
}

AudioFrame WavSource::next() {
  if (pos_ >= block_.size()) {
    if (finished_) return {};
    block_.resize(kBlockFrames);
    block_.resize(reader_.read(block_.data(), block_.size()));
    // A file of exactly 4096 frames at this rate fills the first block, and the empty second read
    // is what sets finished_.
    finished_ = block_.size() < kBlockFrames;
    pos_ = 0;
    if (block_.empty()) return {};
  }
  return block_[pos_++];
}

}  // namespace sim::host
