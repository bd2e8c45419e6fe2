#include "board/push_buttons.h"

namespace sim::board {

PushButtons::PushButtons(Scheduler& sched, Pin& left, Pin& right) : pins_{&left, &right} {
  for (Button b : {Button::kLeft, Button::kRight})
    lifts_[index(b)] = std::make_unique<Event>(sched, [this, b] { lift(b); });
}

void PushButtons::tell(bool down, Button b, Time hold) {
  for (auto& f : input_listeners_) f(down, b, hold);
}

void PushButtons::press(Button b) {
  put(b);
  tell(true, b, kNever);
}

void PushButtons::put(Button b) {
  lifts_[index(b)]->cancel();
  down_[index(b)] = true;
  pins_[index(b)]->drive(false);
}

void PushButtons::press_for(Button b, Time hold) {
  put(b);
  lifts_[index(b)]->schedule_in(hold);
  tell(true, b, hold);
}

void PushButtons::release(Button b) {
  lift(b);
  tell(false, b, 0);
}

void PushButtons::lift(Button b) {
  lifts_[index(b)]->cancel();
  down_[index(b)] = false;
  pins_[index(b)]->release();
}

}  // namespace sim::board
