#pragma once
// The two push buttons: each shorts its port G pin (6 left, 7 right) to
// ground while pressed; released, the pin floats to its pull-up. The port
// turns the falling edges into EINT6/EINT7. No contact bounce is modelled.
#include <array>

#include "board/held_keys.h"
#include "core/scheduler.h"
#include "core/signals.h"

namespace sim::board {

class PushButtons {
 public:
  enum class Button { kLeft, kRight };

  PushButtons(Scheduler& sched, Pin& left, Pin& right);

  // A press or release replaces a timed press of the same button still held.
  void press(Button b) { buttons_.press(b); }
  // The same, released again after `hold` of virtual time.
  void press_for(Button b, Time hold) { buttons_.press_for(b, hold); }
  void release(Button b) { buttons_.release(b); }
  // Told of every press and release, as HeldKeys tells them.
  using InputListener = HeldKeys<Button>::InputListener;
  void on_input(InputListener f) { buttons_.on_input(std::move(f)); }
  bool pressed(Button b) const { return down_[index(b)]; }
  // Held buttons and their pending releases: inputs in flight.
  void state(StateIo& io) { io(buttons_, down_); }

 private:
  static std::size_t index(Button b) { return b == Button::kLeft ? 0 : 1; }
  void contact(Button b, bool down);

  std::array<Pin*, 2> pins_;
  HeldKeys<Button> buttons_;
  std::array<bool, 2> down_{};
};

}  // namespace sim::board
