#pragma once
// The panel of whatever board an engine runs, recorded into a GIF at the
// virtual times of its frames, from start() to stop(). A restarted board goes
// on in the same file, just after the time the one before had reached. Used
// on the engine thread only.
#include <memory>

#include "engine/engine.h"
#include "host/media/gif.h"

namespace sim::host {

class PanelRecorder {
 public:
  static constexpr Time kRestartGap = 2 * GifWriter::kTick;

  explicit PanelRecorder(Engine& e);
  ~PanelRecorder();  // finishes a recording still going, without the engine: stop() first for its end
  PanelRecorder(const PanelRecorder&) = delete;
  PanelRecorder& operator=(const PanelRecorder&) = delete;

  // Records into `w` from now on, starting with the picture shown now.
  void start(std::unique_ptr<GifWriter> w);
  // Ends the recording now; the finished writer, nullptr when none was going.
  std::unique_ptr<GifWriter> stop();
  bool recording() const;
  const GifWriter* writer() const;

 private:
  struct Tap;
  std::shared_ptr<Tap> tap_;  // shared with the engine's subscriptions, which outlive this
};

}  // namespace sim::host
