#pragma once
// The page's time machine on the engine's side: a snapshot of the board to
// download, a snapshot file to go on from, and the session's inputs as a
// script (recorded for as long as the page is served). Requests come from
// server threads and are carried out on the engine thread between slices.
#include <memory>

#include "engine/engine.h"
#include "host/script/input_recorder.h"
#include "host/web/hub.h"

namespace sim::host::web {

class TimeMachineLink {
 public:
  // How long a server thread waits for the engine to take a request.
  static constexpr auto kWait = std::chrono::seconds(10);

  TimeMachineLink(WebHub& hub, Engine& engine);
  ~TimeMachineLink();
  TimeMachineLink(const TimeMachineLink&) = delete;
  TimeMachineLink& operator=(const TimeMachineLink&) = delete;

  // On the engine thread.
  TimeMachineReply answer(const TimeMachineRequest& r);

 private:
  WebHub& hub_;
  Engine& engine_;
  InputRecorder inputs_;
  std::shared_ptr<TimeMachineLink*> self_;
};

}  // namespace sim::host::web
