#pragma once
// What the host puts on the board for a session: the preloaded assets and
// --preload files in SDRAM, the speaker to --audio-out as one track on the
// virtual timeline, the microphone from --mic on the same timeline
// (converted to the IIS frame rate as the run takes it, silence when not given).
#include <memory>

#include "app/options.h"
#include "host/media/audio_timeline.h"
#include "host/media/wav.h"
#include "engine/engine.h"

namespace sim::app {

// Throws std::runtime_error with a message for the user. Missing files of the
// default asset directory are only warned about.
void place_assets(Machine& m, const Options& opt);

class AudioEndpoints {
 public:
  AudioEndpoints(Engine& e, const Options& opt);  // throws std::runtime_error
  void close();                                    // finishes the WAV file
  void flush();                                    // what was played so far to the file
  // Why the WAV file could not be written, naming it; empty while it could.
  std::string error() const;

 private:
  Engine& engine_;
  std::shared_ptr<host::SpeakerTrack> speaker_;
  Time offset_ = 0;  // where the present board's time 0 lies in the track
};

}  // namespace sim::app
