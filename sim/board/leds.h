#pragma once
// The two LEDs, between VDD and port B pins 9 (left) and 10 (right): an LED
// is lit while its pin is an output driven low. A pin in its memory-control
// function or not driven by the port leaves the LED dark.
#include <array>
#include <functional>
#include <vector>

#include "core/signals.h"

namespace sim::board {

class Leds {
 public:
  enum class Led { kLeft, kRight };

  Leds(Pin& left, Pin& right);

  bool lit(Led l) const;
  // Times the LED has gone from dark to lit since power-on.
  unsigned flashes(Led l) const { return flashes_[index(l)]; }
  // Called with the LED and its new state on every change.
  void on_change(std::function<void(Led, bool)> f) { listeners_.push_back(std::move(f)); }
  void state(StateIo& io) { io(lit_, flashes_); }

 private:
  static std::size_t index(Led l) { return l == Led::kLeft ? 0 : 1; }
  void changed(Led l);

  std::array<Pin*, 2> pins_;
  std::array<bool, 2> lit_{};
  std::array<unsigned, 2> flashes_{};
  std::vector<std::function<void(Led, bool)>> listeners_;
};

}  // namespace sim::board
