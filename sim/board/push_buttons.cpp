/*
 * Hands presses and releases to HeldKeys, whose contact callback grounds the button's pin or lets
 * it float.
 */
#include "board/push_buttons.h"

namespace sim::board {

PushButtons::PushButtons(Scheduler& sched, Pin& left, Pin& right)
    : pins_{&left, &right}, buttons_(sched, pins_.size(), [this](Button b, bool down) { contact(b, down); }) {}

void PushButtons::contact(Button b, bool down) {
  down_[index(b)] = down;
  if (down)
    pins_[index(b)]->drive(false);
  else
    pins_[index(b)]->release();
}

}  // namespace sim::board
