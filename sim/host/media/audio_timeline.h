#pragma once
// Sound on the board's timeline. The speaker track is one continuous WAV
// from time 0 with silence wherever the speaker plays nothing, so a sound's
// place in the file is its virtual time; the microphone hands out the
// sample of its file at the present virtual time, whenever it is asked.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/media/wav.h"

namespace sim::host {

class SpeakerTrack {
 public:
  // Throws std::runtime_error when the file cannot be written.
  SpeakerTrack(const std::string& path, double frame_hz);
  // A frame the speaker plays at virtual time `at`.
  void play(Time at, AudioFrame f);
  // Silence up to `end`, then the file is finished.
  void close(Time end);
  // What was played so far to the file.
  void flush() { wav_.flush(); }
  const WavWriter& writer() const { return wav_; }
  // Where the track is, as virtual time (a new board's time starts there).
  Time end() const;

 private:
  std::uint64_t index_of(Time t) const;
  WavWriter wav_;
  double hz_;
  std::uint64_t written_ = 0;
};

class TimelineMic {
 public:
  // `next` gives the stream's frames in order, silence after its end.
  TimelineMic(std::function<AudioFrame()> next, double frame_hz) : next_(std::move(next)), hz_(frame_hz) {}
  TimelineMic(std::shared_ptr<WavSource> source, double frame_hz)
      : TimelineMic([source] { return source->next(); }, frame_hz) {}
  // The stream's frame at `t`, for times that do not go back: the frames no
  // one asked for go by unheard, as a microphone's would.
  AudioFrame at(Time t);

 private:
  std::function<AudioFrame()> next_;
  double hz_;
  std::uint64_t read_ = 0;  // frames taken from the stream
  AudioFrame last_{};
};

}  // namespace sim::host
