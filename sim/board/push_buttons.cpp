#include "board/push_buttons.h"

namespace sim::board {

PushButtons::PushButtons(Scheduler& sched, Pin& left, Pin& right) : pins_{&left, &right} {
  for (Button b : {Button::kLeft, Button::kRight})
    lifts_[index(b)] = std::make_unique<Event>(sched, [this, b] { release(b); });
}

void PushButtons::press(Button b) {
  lifts_[index(b)]->cancel();
  down_[index(b)] = true;
  pins_[index(b)]->drive(false);
}

void PushButtons::press_for(Button b, Time hold) {
  press(b);
  lifts_[index(b)]->schedule_in(hold);
}

void PushButtons::release(Button b) {
  lifts_[index(b)]->cancel();
  down_[index(b)] = false;
  pins_[index(b)]->release();
}

}  // namespace sim::board
