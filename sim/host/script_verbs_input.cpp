// Script verbs of the inputs: each press is held for HOLD (default 150ms) and then released.
#include "host/script_verbs.h"

namespace sim::host {

namespace {

// Matches the two exact lower-case words; any other name, the empty one included, throws
// ScriptError. The button verb calls this twice: in its check just for the throw, and when the
// line runs for the value.
board::PushButtons::Button push_button(const std::string& name) {
  if (name == "left") return board::PushButtons::Button::kLeft;
  if (name == "right") return board::PushButtons::Button::kRight;
  throw ScriptError("button: left or right, not \"" + name + "\"");
}

// The range is inclusive, so the upper bound is the last column, kWidth - 1, and not the width.
int touch_x(const std::string& s) { return static_cast<int>(script_integer(s, 0, board::Touchscreen::kWidth - 1)); }
int touch_y(const std::string& s) { return static_cast<int>(script_integer(s, 0, board::Touchscreen::kHeight - 1)); }
int key_code(const std::string& s) { return static_cast<int>(script_integer(s, 0, board::Keypad::kKeys - 1)); }

}  // namespace

// Both functions of a verb convert the same arguments: the first drops the results and is there
// for the exceptions, so that a bad argument is reported before the line runs; the second converts
// again and acts on the board.
void add_input_verbs(std::map<std::string, Verb>& v) {
  v["touch"] = {2, 3,
                [](const Args& a) {
                  touch_x(a[0]);
                  touch_y(a[1]);
                  // HOLD is the third argument, index 2. Without it this does nothing and hold_arg
                  // below yields kDefaultHold.
                  check_duration_arg(a, 2);
                },
                [](ScriptContext& c, const Args& a) {
                  c.machine().board().touchscreen.touch_for(touch_x(a[0]), touch_y(a[1]), hold_arg(a, 2));
                }};
  v["key"] = {1, 2,
              [](const Args& a) {
                key_code(a[0]);
                check_duration_arg(a, 1);
              },
              [](ScriptContext& c, const Args& a) {
                c.machine().board().keypad.press_for(key_code(a[0]), hold_arg(a, 1));
              }};
  v["button"] = {1, 2,
                 [](const Args& a) {
                   push_button(a[0]);
                   check_duration_arg(a, 1);
                 },
                 [](ScriptContext& c, const Args& a) {
                   c.machine().board().push_buttons.press_for(push_button(a[0]), hold_arg(a, 1));
                 }};
}

}  // namespace sim::host
