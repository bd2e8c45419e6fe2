/*
 * Moves stereo frames between a test and the simulated board: in and out of SDRAM by plain copy,
 * from the codec's speaker into vectors or a WAV file, and from a list into its microphone. Each
 * speaker callback shares its state with the object that installed it, and an `active` flag in
 * that state mutes the callback once the object is done.
 */
#include "audio.h"

#include <cmath>
#include <cstring>

#include "monitor/preload.h"

namespace harness {

void preload_assets(Harness& h) { sim::place_assets(h.board(), ASSETS_DIR); }

std::vector<AudioFrame> sdram_frames(Harness& h, std::uint32_t addr, std::uint32_t bytes) {
  // A partial frame at the end is dropped: 10 bytes give 2 frames, and 8 bytes are copied.
  std::vector<AudioFrame> f(bytes / 4);
  std::memcpy(f.data(), h.bytes(addr, bytes), f.size() * 4);  // little-endian host, left first
  return f;
}

void put_frames(Harness& h, std::uint32_t addr, const std::vector<AudioFrame>& frames) {
  std::memcpy(h.bytes(addr, static_cast<std::uint32_t>(frames.size() * 4)), frames.data(), frames.size() * 4);
}

struct SpeakerCapture::State {
  bool active = true;
  std::vector<AudioFrame> frames;
  std::vector<Time> times;
};

SpeakerCapture::SpeakerCapture(Harness& h) : state_(std::make_shared<State>()) {
  std::shared_ptr<State> s = state_;
  sim::board::Uda1341ts& codec = h.board().codec;
  codec.on_speaker([s, &codec](AudioFrame f, double) {
    if (!s->active) return;
    s->frames.push_back(f);
    // Pushed together with the frame, so times()[i] belongs to frames()[i].
    s->times.push_back(codec.frame_time());
  });
}
SpeakerCapture::~SpeakerCapture() { state_->active = false; }
const std::vector<AudioFrame>& SpeakerCapture::frames() const { return state_->frames; }
const std::vector<Time>& SpeakerCapture::times() const { return state_->times; }
void SpeakerCapture::clear() {
  state_->frames.clear();
  state_->times.clear();
}

struct SpeakerWav::State {
  explicit State(const std::string& path) : wav(path) {}
  bool active = true;
  sim::host::WavWriter wav;
};

SpeakerWav::SpeakerWav(Harness& h, const std::string& path) : state_(std::make_shared<State>(path)) {
  std::shared_ptr<State> s = state_;
  h.board().codec.on_speaker([s](AudioFrame f, double hz) {
    if (s->active) s->wav.write(f, hz);
  });
}
SpeakerWav::~SpeakerWav() { close(); }
void SpeakerWav::close() {
  // Cleared before the WAV is closed, so a frame played later is not written to a closed file.
  state_->active = false;
  state_->wav.close();
}

void set_microphone(Harness& h, std::vector<AudioFrame> frames) {
  // The callback owns the source, so the frames and the play position outlive this call.
  auto source = std::make_shared<sim::host::FrameSource>(std::move(frames));
  h.board().codec.set_microphone([source] { return source->next(); });
}

double rms(const std::vector<AudioFrame>& frames) {
  double s = 0;
  for (const AudioFrame& f : frames) s += static_cast<double>(f.left) * f.left;
  return frames.empty() ? 0 : std::sqrt(s / static_cast<double>(frames.size()));
}

}  // namespace harness
