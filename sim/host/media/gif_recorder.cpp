#include "host/media/gif_recorder.h"

#include <optional>

namespace sim::host {

struct PanelRecorder::Tap {
  Engine* engine = nullptr;
  std::unique_ptr<GifWriter> writer;
  Time offset = 0;  // where this board's time 0 falls in the recording
  Time last = 0;    // the recording's time of its last picture
  std::optional<board::LcdPanel::Viewer> viewer;  // while recording, on the engine's present board

  Time now() const { return offset + engine->now(); }
  void look() {
    if (viewer) viewer->forget();  // after a restart its board is gone
    viewer.emplace(engine->board().lcd_panel);
  }
  void picture() {
    if (!writer) return;
    last = std::max(last, now());
    writer->add(engine->board().lcd_panel.image(), last);
  }
};

PanelRecorder::PanelRecorder(Engine& e) : tap_(std::make_shared<Tap>()) {
  tap_->engine = &e;
  std::shared_ptr<Tap> tap = tap_;
  e.on_frame([tap] { tap->picture(); });
  e.on_restart([tap](Machine&) {
    if (!tap->writer) return;
    tap->look();
    tap->offset = std::max(tap->last, tap->offset + tap->engine->previous_board_end()) + kRestartGap;
    tap->picture();
  });
}

// Without the engine, which may be gone: the last picture ends soon after it
// began, and the board is not told that the recording no longer looks.
PanelRecorder::~PanelRecorder() {
  tap_->writer.reset();
  if (tap_->viewer) tap_->viewer->forget();
}

void PanelRecorder::start(std::unique_ptr<GifWriter> w) {
  stop();
  tap_->offset = 0;
  tap_->last = 0;
  tap_->writer = std::move(w);
  tap_->look();
  tap_->picture();
}

std::unique_ptr<GifWriter> PanelRecorder::stop() {
  std::unique_ptr<GifWriter> w = std::move(tap_->writer);
  tap_->viewer.reset();
  if (w) w->finish(std::max(tap_->last, tap_->now()));
  return w;
}

bool PanelRecorder::recording() const { return tap_->writer != nullptr; }

const GifWriter* PanelRecorder::writer() const { return tap_->writer.get(); }

}  // namespace sim::host
