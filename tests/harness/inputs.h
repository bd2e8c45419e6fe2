#pragma once
// Inputs and indicators for firmware tests: a touch, a key or a button held
// for a while of virtual time (the release is a scheduler event, so it also
// happens inside a firmware call), and what the LEDs and the 7-segment
// display show.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"
#include "machine/hold.h"

namespace harness {

using sim::kDefaultHold;

enum class Button { kLeft, kRight };
enum class Led { kLeft, kRight };

// Pen down now at screen pixel (x, y), lifted after `hold`.
void touch(Harness& h, int x, int y, Time hold = kDefaultHold);
// Keypad key by scan code 0x0..0xf, pressed now and released after `hold`.
void key(Harness& h, int scan_code, Time hold = kDefaultHold);
// Push button pressed now and released after `hold`.
void button(Harness& h, Button b, Time hold = kDefaultHold);

bool led_lit(Harness& h, Led l);
// The 7-segment latch as written (0 bits lit).
std::uint8_t segs_latch(Harness& h);
// The lit segments in the order "abcdefg", then "." for the point; "" when dark.
std::string segs_lit(Harness& h);
// The hexadecimal digit the segments show; nullopt when dark or no digit.
std::optional<int> segs_digit(Harness& h);

// A script's timed actions (touch, key, button and the like), each carried
// out at its virtual time by a scheduler event while the test runs the board
// in any way, a firmware call included. Times count from the construction.
// Actions that hold the timeline (wait-*) are refused.
class ScriptedInputs {
 public:
  ScriptedInputs(Harness& h, const std::string& script);
  ~ScriptedInputs();
  int failures() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace harness
