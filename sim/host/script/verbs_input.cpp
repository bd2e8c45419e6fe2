// Script verbs of the inputs: each press is held for HOLD (default 150ms) and then released.
#include <algorithm>
#include <cmath>
#include <memory>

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

struct Swipe {
  int x1, y1, x2, y2;
  Time d;
  std::uint64_t steps;
  Time t0;
  // Point i of the steps (the last one a move before the lift, so that it is read too).
  Time at(std::uint64_t i) const {
    return t0 + static_cast<Time>(static_cast<unsigned __int128>(d) * i / (steps + 1));
  }
};

// Each point is made when it falls due and schedules the next, so that a
// long swipe costs the same for each point as a short one.
void swipe_on(ScriptContext& c, std::shared_ptr<const Swipe> w, std::uint64_t i) {
  c.later(w->at(i), [w, i](ScriptContext& ctx) {
    board::Touchscreen& ts = ctx.machine().board().touchscreen;
    if (i > w->steps) return ts.release();
    double f = static_cast<double>(i) / static_cast<double>(w->steps);
    ts.touch(w->x1 + static_cast<int>(std::lround(f * (w->x2 - w->x1))),
             w->y1 + static_cast<int>(std::lround(f * (w->y2 - w->y1))));
    swipe_on(ctx, w, i + 1);
  });
}

}  // namespace

void add_input_verbs(std::map<std::string, Verb>& v) {
  // X1 Y1 X2 Y2 DURATION: down at the first point, along a straight line, lifted at the second.
  v["swipe"] = {5, 5, [](const Args& a) -> ScriptStep {
                  Swipe w{touch_x(a[0]), touch_y(a[1]), touch_x(a[2]), touch_y(a[3]), script_duration(a[4]), 0, 0};
                  if (w.d == 0) throw ScriptError("swipe: the duration must be more than 0");
                  w.steps = std::max<std::uint64_t>(1, w.d / kSwipeStep);
                  return [w](ScriptContext& c) {
                    auto now = std::make_shared<Swipe>(w);
                    now->t0 = c.engine.now();
                    c.machine().board().touchscreen.touch(w.x1, w.y1);
                    swipe_on(c, now, 1);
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
