#pragma once
// Looking at the panel of whatever board an engine runs: a host consumer
// that reads the screen (a recording, a screen wait, the page, a screenshot
// to come) holds one of these on while it looks, so that the frames it sees
// are fetched, each as it was at its end; a fresh board after a restart is
// looked at too.
#include <memory>

#include "engine/engine.h"

namespace sim::host {

class PanelView {
 public:
  explicit PanelView(Engine& e, bool on = true);
  ~PanelView();
  PanelView(const PanelView&) = delete;
  PanelView& operator=(const PanelView&) = delete;

  void set(bool on);
  bool on() const;

 private:
  struct State;
  std::shared_ptr<State> state_;  // shared with the engine's restart subscription, which outlives this
};

}  // namespace sim::host
