// Script verbs of the console and the timeline.
#include <algorithm>
#include <memory>

#include "core/duration.h"
#include "host/script/console_match.h"
#include "host/script/verbs.h"

namespace sim::host {

Time timeout_arg(const Args& a, std::size_t at) { return a.size() > at ? script_duration(a[at]) : kDefaultWait; }

Time hold_arg(const Args& a, std::size_t at) { return a.size() > at ? script_duration(a[at]) : kDefaultHold; }

namespace {

const std::map<std::string, bool> kRegexOption = {{"-re", false}};

std::shared_ptr<const ConsoleMatch> console_match(const Args& a) {
  return std::make_shared<const ConsoleMatch>(a[0], a.has("-re"));
}

// Typed text waits in the terminal's queue for its frames: a line must not
// ask for more than the queue holds. With a gap shorter than a frame, the
// queue grows by what the frames do not take away in the meantime.
void check_backlog(const std::string& text, Time gap) {
  const std::size_t n = text.size();
  std::size_t peak = n;
  if (gap >= soc::Uart::kTerminalFrame) peak = 1;
  else if (gap > 0 && n > 1) {
    auto taken = static_cast<std::size_t>(static_cast<unsigned __int128>(n - 1) * gap / soc::Uart::kTerminalFrame);
    peak = n - std::min(n - 1, taken);
  }
  if (peak > soc::Uart::kHostQueue)
    throw ScriptError("uart: " + std::to_string(n) + " bytes" + (gap ? " at this gap" : "") +
                      " pile up past the terminal's queue of " + std::to_string(soc::Uart::kHostQueue) +
                      " bytes: give a gap of at least " + format_duration(soc::Uart::kTerminalFrame) +
                      " or a shorter text");
  if (gap && n > 1 && gap > kMaxDuration / (n - 1)) throw ScriptError("uart: the text takes longer than the longest run");
}

// Sends one byte of paced text and schedules the next, so that a long text
// costs the same for each byte as a short one.
void send_paced(ScriptContext& c, const std::shared_ptr<const std::string>& text, std::size_t i, Time t0, Time gap) {
  if (c.machine().uart0_room() == 0) {
    c.fail("the terminal's queue is full: " + std::to_string(text->size() - i) + " bytes not sent");
    return;
  }
  c.machine().uart0_send(text->substr(i, 1));
  if (i + 1 < text->size())
    c.later(t0 + gap * (i + 1), [text, i, t0, gap](ScriptContext& ctx) { send_paced(ctx, text, i + 1, t0, gap); });
}

}  // namespace

void add_serial_verbs(std::map<std::string, Verb>& v) {
  // "TEXT" [GAP]: with a gap, one character every GAP, for consoles that drop bytes sent back to back.
  v["uart"] = {1, 2, [](const Args& a) -> ScriptStep {
                 auto text = std::make_shared<const std::string>(a[0]);
                 Time gap = a.size() > 1 ? script_duration(a[1]) : 0;
                 check_backlog(*text, gap);
                 return [text, gap](ScriptContext& c) {
                   if (text->empty()) return;
                   if (gap > 0) return send_paced(c, text, 0, c.engine.now(), gap);
                   std::size_t room = c.machine().uart0_room();
                   if (text->size() > room)
                     return c.fail("the terminal's queue has room for " + std::to_string(room) + " bytes, not " +
                                   std::to_string(text->size()));
                   c.machine().uart0_send(*text);
                 };
               }};
  v["expect-uart"] = {1, 1,
                      [](const Args& a) -> ScriptStep {
                        auto m = console_match(a);
                        return [m](ScriptContext& c) {
                          if (!m->in(c.machine().console().text())) c.fail("the output does not contain " + m->describe());
                        };
                      },
                      kRegexOption};
  v["expect-no-uart"] = {1, 1,
                         [](const Args& a) -> ScriptStep {
                           auto m = console_match(a);
                           return [m](ScriptContext& c) {
                             if (m->in(c.machine().console().text())) c.fail("the output contains " + m->describe());
                           };
                         },
                         kRegexOption};
  v["wait-uart"] = {1, 2,
                    [](const Args& a) -> ScriptStep {
                      auto m = console_match(a);
                      Time timeout = timeout_arg(a, 1);
                      return [m, timeout](ScriptContext& c) {
                        Engine* e = &c.engine;
                        auto follower = std::make_shared<ConsoleMatch::Follower>(m);
                        c.wait_for(
                            [e, follower] {
                              const ConsoleLog& log = e->machine().console();
                              return follower->look(log.text(), log.first(), e->generation());
                            },
                            timeout, "wait-uart " + m->describe());
                      };
                    },
                    kRegexOption};
  v["quit"] = {0, 0, [](const Args&) -> ScriptStep { return [](ScriptContext& c) { c.quit(); }; }};
}

}  // namespace sim::host
