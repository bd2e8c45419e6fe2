// Script verbs of the console and the timeline.
#include "host/script_verbs.h"

namespace sim::host {

// The duration is dropped: the call is made for the error script_duration raises on bad text. An
// absent argument passes.
void check_duration_arg(const Args& a, std::size_t at) {
  if (a.size() > at) script_duration(a[at]);
}

// The index counts from 0: wait-text passes 4, so four arguments give kDefaultWait and a fifth is
// parsed as the timeout.
Time timeout_arg(const Args& a, std::size_t at) { return a.size() > at ? script_duration(a[at]) : kDefaultWait; }

Time hold_arg(const Args& a, std::size_t at) { return a.size() > at ? script_duration(a[at]) : kDefaultHold; }

void add_serial_verbs(std::map<std::string, Verb>& v) {
  // "TEXT" [GAP]: with a gap, one character every GAP, for consoles that drop bytes sent back to back.
  v["uart"] = {1, 2, [](const Args& a) { check_duration_arg(a, 1); },
               [](ScriptContext& c, const Args& a) {
                 Time gap = a.size() > 1 ? script_duration(a[1]) : 0;
                 // Without a gap, or with at most one character, there is nothing to space out and
                 // the text goes in a single send.
                 if (gap == 0 || a[0].size() <= 1) {
                   c.machine().uart0_send(a[0]);
                   return;
                 }
                 // Every send time is computed from this one start, so delays do not add up: "abc"
                 // with a gap of 5ms sends a now, b at t0 + 5ms and c at t0 + 10ms.
                 Time t0 = c.engine.now();
                 c.machine().uart0_send(a[0].substr(0, 1));
                 for (std::size_t i = 1; i < a[0].size(); ++i) {
                   // Each callback owns its character, since it runs after the loop and this call
                   // are over.
                   std::string ch = a[0].substr(i, 1);
                   c.later(t0 + gap * i, [ch](ScriptContext& ctx) { ctx.machine().uart0_send(ch); });
                 }
               }};
  v["expect-uart"] = {1, 1, no_check, [](ScriptContext& c, const Args& a) {
                        // An empty TEXT is found in any output, so it passes.
                        if (c.machine().uart0_output().find(a[0]) == std::string::npos)
                          c.fail(c.where + ": expect-uart: the output does not contain \"" + a[0] + "\"");
                      }};
  v["wait-uart"] = {1, 2, [](const Args& a) { check_duration_arg(a, 1); },
                    [](ScriptContext& c, const Args& a) {
                      std::string text = a[0];
                      Engine* e = &c.engine;
                      // The search takes in all of uart0_output(), not just what arrives after the
                      // line began, so text already printed there satisfies the wait.
                      c.wait_for([e, text] { return e->machine().uart0_output().find(text) != std::string::npos; },
                                 timeout_arg(a, 1), "wait-uart \"" + text + "\"");
                    }};
  v["quit"] = {0, 0, no_check, [](ScriptContext& c, const Args&) { c.quit(); }};
}

}  // namespace sim::host
