/*
 * Keeps a viewer on the panel of the engine's present board while switched on, and moves it to the
 * new board after a restart.
 */
#include "host/screen/panel_view.h"

#include <optional>

namespace sim::host {

struct PanelView::State {
  Engine* engine;
  bool on = false;
  std::optional<board::LcdPanel::Viewer> viewer;  // on the engine's present board
  void apply() {
    if (on && !viewer) viewer.emplace(engine->board().lcd_panel);
    if (!on) viewer.reset();
  }
};

PanelView::PanelView(Engine& e, bool on) : state_(std::make_shared<State>()) {
  state_->engine = &e;
  // Held weakly, so once the view is destroyed the engine's callback finds no state and returns.
  std::weak_ptr<State> weak = state_;
  e.on_restart([weak](Machine&) {
    auto s = weak.lock();
    if (!s) return;
    if (s->viewer) s->viewer->forget();  // the board it looked at is gone
    s->viewer.reset();
    s->apply();
  });
  set(on);
}

PanelView::~PanelView() { set(false); }

void PanelView::set(bool on) {
  state_->on = on;
  state_->apply();
}

bool PanelView::on() const { return state_->on; }

}  // namespace sim::host
