#pragma once
// The two push buttons: each shorts its port G pin (6 left, 7 right) to
// ground while pressed; released, the pin floats to its pull-up. The port
// turns the falling edges into EINT6/EINT7. No contact bounce is modelled.
#include <array>
#include <vector>
#include <functional>
#include <memory>

#include "core/scheduler.h"
#include "core/signals.h"

namespace sim::board {

class PushButtons {
 public:
  enum class Button { kLeft, kRight };

  PushButtons(Scheduler& sched, Pin& left, Pin& right);

  // A press or release replaces a timed press of the same button still held.
  void press(Button b);
  // The same, released again after `hold` of virtual time.
  void press_for(Button b, Time hold);
  void release(Button b);
  // Told of every press and release (hold kNever: until released), not of the lifts that end a hold.
  using InputListener = std::function<void(bool down, Button b, Time hold)>;
  void on_input(InputListener f) { input_listeners_.push_back(std::move(f)); }
  bool pressed(Button b) const { return down_[index(b)]; }
  // Held buttons and their pending releases: inputs in flight.
  void state(StateIo& io) {
    for (auto& e : lifts_) io(*e);
    io(down_);
  }

 private:
  static std::size_t index(Button b) { return b == Button::kLeft ? 0 : 1; }

  std::array<Pin*, 2> pins_;
  std::array<std::unique_ptr<Event>, 2> lifts_;
  std::array<bool, 2> down_{};
  std::vector<InputListener> input_listeners_;
  void put(Button b);
  void lift(Button b);
  void tell(bool down, Button b, Time hold);
};

}  // namespace sim::board
