/*
 * Works out each LED's state from its pin and tells the listeners only when that state really
 * changes.
 */
#include "board/leds.h"

namespace sim::board {

Leds::Leds(Pin& left, Pin& right) : pins_{&left, &right} {
  for (Led l : {Led::kLeft, Led::kRight}) {
    // Taken at construction, so an LED that is already lit does not count as a flash.
    lit_[index(l)] = lit(l);
    pins_[index(l)]->on_change([this, l](bool) { changed(l); });
  }
}

bool Leds::lit(Led l) const {
  const Pin& p = *pins_[index(l)];
  return p.driven_by_port() && !p.level();
}

void Leds::changed(Led l) {
  bool now = lit(l);
  bool& was = lit_[index(l)];
  if (now == was) return;
  was = now;
  if (now) ++flashes_[index(l)];
  for (auto& f : listeners_) f(l, now);
}

}  // namespace sim::board
