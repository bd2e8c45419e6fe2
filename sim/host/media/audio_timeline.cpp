#include "host/media/audio_timeline.h"

#include <cmath>

namespace sim::host {

namespace {
std::uint64_t frame_at(Time t, double hz) {
  return static_cast<std::uint64_t>(std::floor(to_seconds(t) * hz + 1e-6));
}
}  // namespace

SpeakerTrack::SpeakerTrack(const std::string& path, double frame_hz) : wav_(path, frame_hz), hz_(frame_hz) {}

std::uint64_t SpeakerTrack::index_of(Time t) const { return frame_at(t, hz_); }

// A frame lands at its time; one that comes sooner than its slot (another
// rate than the track's) follows the one before.
void SpeakerTrack::play(Time at, AudioFrame f) {
  for (std::uint64_t target = index_of(at); written_ < target; ++written_) wav_.write(AudioFrame{}, hz_);
  wav_.write(f, hz_);
  ++written_;
}

void SpeakerTrack::close(Time end) {
  for (std::uint64_t target = index_of(end); written_ < target; ++written_) wav_.write(AudioFrame{}, hz_);
  wav_.close();
}

Time SpeakerTrack::end() const {
  return static_cast<Time>(std::llround(static_cast<double>(written_) / hz_ * static_cast<double>(kSecond)));
}

AudioFrame TimelineMic::at(Time t) {
  for (std::uint64_t i = frame_at(t, hz_); read_ <= i; ++read_) last_ = next_();
  return last_;
}

}  // namespace sim::host
