// Script verbs of the inputs: each press is held for HOLD (default 150ms) and then released.
#include <algorithm>
#include <cmath>

#include "host/script/verbs.h"

namespace sim::host {

namespace {

board::PushButtons::Button push_button(const std::string& name) {
  if (name == "left") return board::PushButtons::Button::kLeft;
  if (name == "right") return board::PushButtons::Button::kRight;
  throw ScriptError("button: left or right, not \"" + name + "\"");
}

int touch_x(const std::string& s) { return static_cast<int>(script_integer(s, 0, board::Touchscreen::kWidth - 1)); }
int touch_y(const std::string& s) { return static_cast<int>(script_integer(s, 0, board::Touchscreen::kHeight - 1)); }
int key_code(const std::string& s) { return static_cast<int>(script_integer(s, 0, board::Keypad::kKeys - 1)); }

// A moving touch takes a new position this often.
constexpr Time kSwipeStep = 10 * kMillisecond;

}  // namespace

void add_input_verbs(std::map<std::string, Verb>& v) {
  // X1 Y1 X2 Y2 DURATION: down at the first point, along a straight line, lifted at the second.
  v["swipe"] = {5, 5, [](const Args& a) -> ScriptStep {
                  int x1 = touch_x(a[0]), y1 = touch_y(a[1]), x2 = touch_x(a[2]), y2 = touch_y(a[3]);
                  Time d = script_duration(a[4]);
                  if (d == 0) throw ScriptError("swipe: the duration must be more than 0");
                  return [=](ScriptContext& c) {
                    Time t0 = c.engine.now();
                    std::uint64_t steps = std::max<std::uint64_t>(1, d / kSwipeStep);
                    c.machine().board().touchscreen.touch(x1, y1);
                    // The last point is reached one move before the lift, so that it is read too.
                    for (std::uint64_t i = 1; i <= steps; ++i) {
                      double f = static_cast<double>(i) / static_cast<double>(steps);
                      int x = x1 + static_cast<int>(std::lround(f * (x2 - x1)));
                      int y = y1 + static_cast<int>(std::lround(f * (y2 - y1)));
                      c.later(t0 + d * i / (steps + 1), [x, y](ScriptContext& ctx) {
                        ctx.machine().board().touchscreen.touch(x, y);
                      });
                    }
                    c.later(t0 + d, [](ScriptContext& ctx) { ctx.machine().board().touchscreen.release(); });
                  };
                }};
  v["touch"] = {2, 3, [](const Args& a) -> ScriptStep {
                  int x = touch_x(a[0]), y = touch_y(a[1]);
                  Time hold = hold_arg(a, 2);
                  return [x, y, hold](ScriptContext& c) { c.machine().board().touchscreen.touch_for(x, y, hold); };
                }};
  v["key"] = {1, 2, [](const Args& a) -> ScriptStep {
                int code = key_code(a[0]);
                Time hold = hold_arg(a, 1);
                return [code, hold](ScriptContext& c) { c.machine().board().keypad.press_for(code, hold); };
              }};
  v["button"] = {1, 2, [](const Args& a) -> ScriptStep {
                   board::PushButtons::Button which = push_button(a[0]);
                   Time hold = hold_arg(a, 1);
                   return [which, hold](ScriptContext& c) { c.machine().board().push_buttons.press_for(which, hold); };
                 }};
}

// Presses without a hold, released by a line of their own: what a session
// recorded from the page holds down for as long as the user did.
void add_held_input_verbs(std::map<std::string, Verb>& v) {
  v["touch-down"] = {2, 2, [](const Args& a) -> ScriptStep {
                       int x = touch_x(a[0]), y = touch_y(a[1]);
                       return [x, y](ScriptContext& c) { c.machine().board().touchscreen.touch(x, y); };
                     }};
  v["touch-up"] = {0, 0, [](const Args&) -> ScriptStep {
                     return [](ScriptContext& c) { c.machine().board().touchscreen.release(); };
                   }};
  v["key-down"] = {1, 1, [](const Args& a) -> ScriptStep {
                     int code = key_code(a[0]);
                     return [code](ScriptContext& c) { c.machine().board().keypad.press(code); };
                   }};
  v["key-up"] = {1, 1, [](const Args& a) -> ScriptStep {
                   int code = key_code(a[0]);
                   return [code](ScriptContext& c) { c.machine().board().keypad.release(code); };
                 }};
  v["button-down"] = {1, 1, [](const Args& a) -> ScriptStep {
                        board::PushButtons::Button which = push_button(a[0]);
                        return [which](ScriptContext& c) { c.machine().board().push_buttons.press(which); };
                      }};
  v["button-up"] = {1, 1, [](const Args& a) -> ScriptStep {
                      board::PushButtons::Button which = push_button(a[0]);
                      return [which](ScriptContext& c) { c.machine().board().push_buttons.release(which); };
                    }};
}

}  // namespace sim::host
