#include "board/push_buttons.h"

namespace sim::board {

void PushButtons::press(Button b) {
  down_[index(b)] = true;
  pins_[index(b)]->drive(false);
}

void PushButtons::release(Button b) {
  down_[index(b)] = false;
  pins_[index(b)]->release();
}

}  // namespace sim::board
