// Script verbs of the console and the timeline.
#include <algorithm>
#include <memory>

#include "host/script/verbs.h"

namespace sim::host {

Time timeout_arg(const Args& a, std::size_t at) { return a.size() > at ? script_duration(a[at]) : kDefaultWait; }

Time hold_arg(const Args& a, std::size_t at) { return a.size() > at ? script_duration(a[at]) : kDefaultHold; }

void add_serial_verbs(std::map<std::string, Verb>& v) {
  // "TEXT" [GAP]: with a gap, one character every GAP, for consoles that drop bytes sent back to back.
  v["uart"] = {1, 2, [](const Args& a) -> ScriptStep {
                 std::string text = a[0];
                 Time gap = a.size() > 1 ? script_duration(a[1]) : 0;
                 return [text, gap](ScriptContext& c) {
                   if (gap == 0 || text.size() <= 1) {
                     c.machine().uart0_send(text);
                     return;
                   }
                   Time t0 = c.engine.now();
                   c.machine().uart0_send(text.substr(0, 1));
                   for (std::size_t i = 1; i < text.size(); ++i) {
                     std::string ch = text.substr(i, 1);
                     c.later(t0 + gap * i, [ch](ScriptContext& ctx) { ctx.machine().uart0_send(ch); });
                   }
                 };
               }};
  v["expect-uart"] = {1, 1, [](const Args& a) -> ScriptStep {
                        std::string text = a[0];
                        return [text](ScriptContext& c) {
                          if (c.machine().console().text().find(text) == std::string_view::npos)
                            c.fail(c.where + ": expect-uart: the output does not contain \"" + text + "\"");
                        };
                      }};
  v["wait-uart"] = {1, 2, [](const Args& a) -> ScriptStep {
                      std::string text = a[0];
                      Time timeout = timeout_arg(a, 1);
                      return [text, timeout](ScriptContext& c) {
                        Engine* e = &c.engine;
                        // Only the output that came since the last look is searched, with
                        // the text's length less one before it for a match across the seam.
                        struct Seen {
                          std::uint64_t board, end;  // the board's generation, the absolute end searched
                        };
                        auto seen = std::make_shared<Seen>(Seen{e->generation(), 0});
                        c.wait_for(
                            [e, text, seen] {
                              if (seen->board != e->generation()) *seen = {e->generation(), 0};  // a fresh console
                              const ConsoleLog& log = e->machine().console();
                              std::uint64_t overlap = text.empty() ? 0 : text.size() - 1;
                              std::uint64_t from = seen->end - std::min(seen->end, overlap);
                              seen->end = log.end();
                              return log.from(from).find(text) != std::string_view::npos;
                            },
                            timeout, "wait-uart \"" + text + "\"");
                      };
                    }};
  v["quit"] = {0, 0, [](const Args&) -> ScriptStep { return [](ScriptContext& c) { c.quit(); }; }};
}

}  // namespace sim::host
