/*
 * Carries a request from a server thread to the engine thread and its answer back. The handler
 * given to the hub posts a task to the engine and waits on a future; the task calls answer(),
 * which saves, loads or writes out the script. The tasks share a pointer cell that the destructor
 * clears, so one that runs late finds null instead of a dead object.
 */
#include "host/web/time_machine_link.h"

#include <cstdio>
#include <future>

#include "machine/snapshot.h"

namespace sim::host::web {

TimeMachineLink::TimeMachineLink(WebHub& hub, Engine& engine)
    : hub_(hub), engine_(engine), inputs_(engine), self_(std::make_shared<TimeMachineLink*>(this)) {
  hub_.set_time_machine([self = self_, &engine](const TimeMachineRequest& r) {
    auto reply = std::make_shared<std::promise<TimeMachineReply>>();
    std::future<TimeMachineReply> answered = reply->get_future();
    // The task holds the promise and the request by value, so it can still run after the waiting
    // thread has given up.
    engine.post([self, r, reply] {
      reply->set_value(*self ? (*self)->answer(r) : TimeMachineReply{false, "the board is gone", ""});
    });
    // Giving up does not withdraw the task: a load that timed out here may still be carried out
    // later.
    if (answered.wait_for(kWait) != std::future_status::ready)
      return TimeMachineReply{false, "the board did not answer in time", ""};
    return answered.get();
  });
}

TimeMachineLink::~TimeMachineLink() {
  hub_.set_time_machine(nullptr);
  *self_ = nullptr;
}

TimeMachineReply TimeMachineLink::answer(const TimeMachineRequest& r) {
  Machine& m = engine_.machine();
  char at[32];
  std::snprintf(at, sizeof at, "%.3f", to_seconds(engine_.now()));
  switch (r.kind) {
    case TimeMachineRequest::SaveSnapshot: {
      SnapshotHeader h;
      h.build_id = m.image().build_id();
      h.time = h.asked = engine_.now();
      h.instructions = m.board().cpu.instructions();
      std::vector<std::uint8_t> file = encode_snapshot(h, m.save_state());
      return {true, std::string(file.begin(), file.end()), std::string("s3cev40-") + at + "s.snap"};
    }
    case TimeMachineRequest::LoadSnapshot: {
      try {
        SnapshotHeader h;
        std::vector<std::uint8_t> state = decode_snapshot(std::vector<std::uint8_t>(r.body.begin(), r.body.end()), h);
        // Checked before load_state, so a snapshot of another build leaves the board as it was.
        if (h.build_id != m.image().build_id())
          return {false, "a snapshot of another image (build " + h.build_id + ", this one is " + m.image().build_id() + ")", ""};
        engine_.load_state(state);
      } catch (const std::exception& e) {
        return {false, e.what(), ""};
      }
      // The empty name makes the route answer 204 without a file.
      return {true, "", ""};
    }
    case TimeMachineRequest::SessionScript:
      return {true, inputs_.script(), std::string("s3cev40-session-") + at + "s.txt"};
  }
  return {false, "unknown request", ""};
}

}  // namespace sim::host::web
