// Script verbs of what the board shows besides the panel: the two LEDs and
// the 7-segment digit, as a character ("8", "A", "8." with the point) or as
// the lit segments ("bc", "g.", "" for dark).
#include <algorithm>
#include <functional>

#include "host/script/verbs.h"

namespace sim::host {

namespace {

struct LedState {
  board::Leds::Led led;
  bool on;
};

LedState led_state(const Args& a) {
  LedState s{};
  if (a[0] == "left") s.led = board::Leds::Led::kLeft;
  else if (a[0] == "right") s.led = board::Leds::Led::kRight;
  else throw ScriptError("LED: left or right, not \"" + a[0] + "\"");
  if (a[1] == "on") s.on = true;
  else if (a[1] == "off") s.on = false;
  else throw ScriptError("LED state: on or off, not \"" + a[1] + "\"");
  return s;
}

constexpr char kCharacters[] = "0123456789ABCDEF-";

// What the digit must show: a character (and whether the point is lit), or a set of lit segments.
struct SegsWanted {
  bool character;
  char c;
  bool point;
  std::string segments;  // in the order a..g, then "."
};

SegsWanted segs_wanted(const std::string& text) {
  SegsWanted w{};
  bool point = !text.empty() && text.back() == '.';
  std::string body = point ? text.substr(0, text.size() - 1) : text;
  if (body.size() == 1 && std::string(kCharacters).find(body[0]) != std::string::npos) {
    w.character = true;
    w.c = body[0];
    w.point = point;
    return w;
  }
  for (char c : body)
    if (c < 'a' || c > 'g' || std::count(body.begin(), body.end(), c) > 1)
      throw ScriptError("7-segment: a character of \"" + std::string(kCharacters) +
                        "\" or lit segments of \"abcdefg.\", not \"" + text + "\"");
  std::sort(body.begin(), body.end());
  w.segments = body + (point ? "." : "");
  return w;
}

bool segs_show(const board::Segs& segs, const SegsWanted& w) {
  if (!w.character) return segs.segments() == w.segments;
  bool point_lit = !segs.segments().empty() && segs.segments().back() == '.';
  return segs.digit() == w.c && point_lit == w.point;
}

std::string segs_seen(const board::Segs& segs) {
  std::string seen = std::string("\"").append(segs.segments()).append("\"");
  if (auto d = segs.digit()) seen += " ('" + std::string(1, *d) + "')";
  return seen;
}

// How long a state must last for a wait to take it, unless the line says
// (`for DURATION`): longer than a glitch, such as the LEDs' flashes while
// the codec's L3 bus, which shares their port, is driven.
constexpr Time kDefaultHeld = kMillisecond;
const std::map<std::string, bool> kHeldOption = {{"for", true}};

Time held_arg(const Args& a) { return a.has("for") ? script_duration(a.options.at("for")) : kDefaultHeld; }

// Holds the timeline until `shows()` has been true for `held`, counting
// from the change that made it so (which may lie before the line).
void wait_held(ScriptContext& c, std::function<bool()> shows, std::function<Time()> since, Time held, Time timeout,
               std::string what) {
  ScriptContext* ctx = &c;
  c.wait_for(
      [ctx, shows, since, held] {
        if (!shows()) return false;
        Time from = since(), now = ctx->engine.now();
        if (now - std::min(now, from) >= held) return true;
        ctx->check_at(from + held);
        return false;
      },
      timeout, std::move(what));
}

std::string held_text(const Args& a) { return a.has("for") ? " for " + a.options.at("for") : ""; }

}  // namespace

void add_board_verbs(std::map<std::string, Verb>& v) {
  v["expect-led"] = {2, 2, [](const Args& a) -> ScriptStep {
                       LedState s = led_state(a);
                       std::string what = "the " + a[0] + " LED is " + (s.on ? "off" : "on");
                       return [s, what](ScriptContext& c) {
                         if (c.machine().board().leds.lit(s.led) != s.on) c.fail(what);
                       };
                     }};
  v["wait-led"] = {2, 3,
                   [](const Args& a) -> ScriptStep {
                     LedState s = led_state(a);
                     Time timeout = timeout_arg(a, 2), held = held_arg(a);
                     std::string what = "wait-led " + a[0] + " " + a[1] + held_text(a);
                     return [s, timeout, held, what](ScriptContext& c) {
                       Engine* e = &c.engine;
                       ScriptContext* ctx = &c;
                       wait_held(
                           c, [e, s] { return e->board().leds.lit(s.led) == s.on; },
                           [ctx, s] { return ctx->led_changed(s.led); }, held, timeout, what);
                     };
                   },
                   kHeldOption};
  v["expect-segs"] = {1, 1, [](const Args& a) -> ScriptStep {
                        SegsWanted w = segs_wanted(a[0]);
                        std::string text = a[0];
                        return [w, text](ScriptContext& c) {
                          const board::Segs& segs = c.machine().board().segs;
                          if (!segs_show(segs, w)) c.fail("the digit shows " + segs_seen(segs));
                        };
                      }};
  v["wait-segs"] = {1, 2,
                    [](const Args& a) -> ScriptStep {
                      SegsWanted w = segs_wanted(a[0]);
                      Time timeout = timeout_arg(a, 1), held = held_arg(a);
                      std::string what = "wait-segs \"" + a[0] + "\"" + held_text(a);
                      return [w, timeout, held, what](ScriptContext& c) {
                        Engine* e = &c.engine;
                        ScriptContext* ctx = &c;
                        wait_held(
                            c, [e, w] { return segs_show(e->board().segs, w); }, [ctx] { return ctx->segs_changed(); },
                            held, timeout, what);
                      };
                    },
                    kHeldOption};
}

}  // namespace sim::host
