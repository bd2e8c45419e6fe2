/*
 * Passes a test's touches, keys and buttons to the simulated devices, reads LEDs and the segment
 * display back, and plays a text script. The script is parsed and scheduled whole at construction;
 * its steps happen as the test runs the board, and only while the ScriptedInputs object is alive.
 */
#include "inputs.h"

#include <cctype>

#include "host/script/script.h"

namespace harness {


void touch(Harness& h, int x, int y, Time hold) { h.board().touchscreen.touch_for(x, y, hold); }

void key(Harness& h, int scan_code, Time hold) { h.board().keypad.press_for(scan_code, hold); }

void button(Harness& h, Button b, Time hold) {
  using sim::board::PushButtons;
  h.board().push_buttons.press_for(b == Button::kLeft ? PushButtons::Button::kLeft : PushButtons::Button::kRight,
                                   hold);
}

bool led_lit(Harness& h, Led l) {
  using sim::board::Leds;
  return h.board().leds.lit(l == Led::kLeft ? Leds::Led::kLeft : Leds::Led::kRight);
}

std::uint8_t segs_latch(Harness& h) { return h.board().segs.latch(); }

std::string segs_lit(Harness& h) { return h.board().segs.segments(); }

std::optional<int> segs_digit(Harness& h) {
  std::optional<char> c = h.board().segs.digit();
  // Checked before the conversion, since std::stoi throws on a character that is no hex digit; 'A'
  // gives 10.
  if (!c || !std::isxdigit(static_cast<unsigned char>(*c))) return std::nullopt;
  return std::stoi(std::string(1, *c), nullptr, 16);
}

struct ScriptedInputs::State {
  State(Harness& h) : ctx(h.engine(), [](const std::string& line) { ADD_FAILURE() << line; }) {}
  sim::host::ScriptContext ctx;
  // Declared after ctx and so destroyed before it: no event is left that could use a dead context.
  std::vector<std::unique_ptr<sim::Event>> events;
};

ScriptedInputs::ScriptedInputs(Harness& h, const std::string& script) : state_(std::make_unique<State>(h)) {
  Time start = h.now(), previous = h.now();
  for (const sim::host::ScriptAction& a : sim::host::parse_script(script, "test script")) {
    if (a.verb.rfind("wait", 0) == 0)
      throw std::invalid_argument("test script: line " + std::to_string(a.line) + ": " + a.verb +
                                  " holds the timeline; run it with the script runner");
    // With a start at 1 s, an action at 2 s falls at 3 s, and a relative 500 ms after it at 3.5 s.
    Time at = a.relative ? previous + a.time : start + a.time;
    previous = at;
    State* s = state_.get();
    // The action is copied because the parsed list is gone when the event fires.
    auto ev = std::make_unique<sim::Event>(h.board().sched, [s, a] {
      s->ctx.line = a.line;
      a.step(s->ctx);
    });
    ev->schedule_at(at);
    state_->events.push_back(std::move(ev));
  }
}

ScriptedInputs::~ScriptedInputs() = default;

int ScriptedInputs::failures() const { return state_->ctx.failures; }

}  // namespace harness
