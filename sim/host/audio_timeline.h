#pragma once
// Sound on the board's timeline. The speaker track is one continuous WAV
// from time 0 with silence wherever the speaker plays nothing, so a sound's
// place in the file is its virtual time; the microphone hands out the
// sample of its file at the present virtual time, whenever it is asked.
#include <memory>
#include <string>
#include <vector>

#include "host/wav.h"

namespace sim::host {

class SpeakerTrack {
 public:
  // Throws std::runtime_error when the file cannot be written.
  SpeakerTrack(const std::string& path, double frame_hz);
  // A frame the speaker plays at virtual time `at`.
  void play(Time at, AudioFrame f);
  // Silence up to `end`, then the file is finished.
  void close(Time end);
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
  TimelineMic(std::vector<AudioFrame> frames, double frame_hz) : frames_(std::move(frames)), hz_(frame_hz) {}
  // The file's frame at `at`; silence before and after it.
  AudioFrame at(Time t) const;

 private:
  std::vector<AudioFrame> frames_;
  double hz_;
};

}  // namespace sim::host
