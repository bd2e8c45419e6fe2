/*
 * Turns a script of timed actions into calls on a running machine. Parsing splits each line into
 * words, looks the verb up in a shared table and has that entry check the arguments, so a bad line
 * is reported before the run begins. The runner then takes the actions in file order, running the
 * machine up to the time of one and calling its verb. A verb that waits leaves a pending wait in
 * the context, which holds back later actions until it matches or times out.
 */
#include "host/script.h"

#include <sstream>

#include "core/duration.h"
#include "host/input_file.h"
#include "host/png.h"
#include "host/screen_text.h"

namespace sim::host {

namespace {

constexpr Time kDefaultWait = 10 * kSecond;

// Splits a line into words; "quoted text" with C escapes is one word.
std::vector<std::string> tokenize(const std::string& line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    // A # starts a comment just where a word could begin: a#b stays one word, and so does a quoted
    // "# 1".
    if (c == '#') break;
    std::string w;
    // The closing quote ends the word even with no blank after it, so "a"b gives the two words a
    // and b. An empty "" is still a word.
    if (c == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d != '\\') {
          w += d;
          continue;
        }
        if (i >= line.size()) throw ScriptError("a backslash ends the line");
        char e = line[i++];
        switch (e) {
          case 'n': w += '\n'; break;
          case 'r': w += '\r'; break;
          case 't': w += '\t'; break;
          case '0': w += '\0'; break;
          case '\\': w += '\\'; break;
          case '"': w += '"'; break;
          case 'x': {
            // Exactly two digits are read, so \x412 is an A followed by a 2. The length test comes
            // first because the two lookups after it need both characters to be there.
            if (i + 2 > line.size() || !std::isxdigit(static_cast<unsigned char>(line[i])) ||
                !std::isxdigit(static_cast<unsigned char>(line[i + 1])))
              throw ScriptError("\\x needs two hex digits");
            w += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
            i += 2;
            break;
          }
          default: throw ScriptError(std::string("unknown escape \\") + e);
        }
      }
      if (!closed) throw ScriptError("unterminated quoted text");
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') w += line[i++];
    }
    out.push_back(w);
  }
  return out;
}

void no_check(const std::vector<std::string>&) {}

// Parses an optional duration for the ScriptError it may throw, so that a bad one shows up while
// parsing and not mid-run.
void check_timeout_arg(const std::vector<std::string>& a, std::size_t at) {
  if (a.size() > at) script_duration(a[at]);
}

Time timeout_arg(const std::vector<std::string>& a, std::size_t at) {
  return a.size() > at ? script_duration(a[at]) : kDefaultWait;
}

constexpr Time kDefaultHold = 150 * kMillisecond;

Time hold_arg(const std::vector<std::string>& a, std::size_t at) {
  return a.size() > at ? script_duration(a[at]) : kDefaultHold;
}

board::PushButtons::Button push_button(const std::string& name) {
  if (name == "left") return board::PushButtons::Button::kLeft;
  if (name == "right") return board::PushButtons::Button::kRight;
  throw ScriptError("button: left or right, not \"" + name + "\"");
}

// X Y SIZE "TEXT" of expect-text and wait-text.
struct TextAt {
  int x, y, size;
  std::string text;
};

// Needs four arguments, which the count check in parse_script ensures. Called for its exceptions
// while parsing and for its values at run time; 1 and 2 are the sizes screen_text can read.
TextAt text_at(const std::vector<std::string>& a) {
  return {static_cast<int>(script_integer(a[0], 0, board::LcdPanel::kWidth - 1)),
          static_cast<int>(script_integer(a[1], 0, board::LcdPanel::kHeight - 1)),
          static_cast<int>(script_integer(a[2], 1, 2)), a[3]};
}

// Each entry gives the least and greatest number of arguments, a check run while parsing, and the
// function run when the action is due. Those functions index the required arguments without
// testing, so the minimum has to cover them.
std::map<std::string, Verb> make_verbs() {
  std::map<std::string, Verb> v;
  v["uart"] = {1, 1, no_check, [](ScriptContext& c, const std::vector<std::string>& a) { c.machine.uart0_send(a[0]); }};
  v["expect-uart"] = {1, 1, no_check, [](ScriptContext& c, const std::vector<std::string>& a) {
                        if (c.machine.uart0_output().find(a[0]) == std::string::npos)
                          c.fail(c.where + ": expect-uart: the output does not contain \"" +
                                 a[0] + "\"");
                      }};
  v["wait-uart"] = {1, 2, [](const std::vector<std::string>& a) { check_timeout_arg(a, 1); },
                    [](ScriptContext& c, const std::vector<std::string>& a) {
                      std::string text = a[0];
                      Machine* m = &c.machine;
                      // The predicate is tested from advance after this function has returned, so
                      // it holds its own copy of the text and a pointer to the machine, not
                      // references to the locals.
                      c.wait_for([m, text] { return m->uart0_output().find(text) != std::string::npos; },
                                 timeout_arg(a, 1), "wait-uart \"" + text + "\"");
                    }};
  v["quit"] = {0, 0, no_check, [](ScriptContext& c, const std::vector<std::string>&) { c.quit(); }};

  // Inputs, each held for HOLD (default 150ms) and then released.
  v["touch"] = {2, 3,
                [](const std::vector<std::string>& a) {
                  script_integer(a[0], 0, board::Touchscreen::kWidth - 1);
                  script_integer(a[1], 0, board::Touchscreen::kHeight - 1);
                  check_timeout_arg(a, 2);
                },
                [](ScriptContext& c, const std::vector<std::string>& a) {
                  c.machine.board().touchscreen.touch_for(static_cast<int>(script_integer(a[0], 0, 319)),
                                                          static_cast<int>(script_integer(a[1], 0, 239)),
                                                          hold_arg(a, 2));
                }};
  v["key"] = {1, 2,
              [](const std::vector<std::string>& a) {
                script_integer(a[0], 0, board::Keypad::kKeys - 1);
                check_timeout_arg(a, 1);
              },
              [](ScriptContext& c, const std::vector<std::string>& a) {
                c.machine.board().keypad.press_for(static_cast<int>(script_integer(a[0], 0, 15)), hold_arg(a, 1));
              }};
  v["button"] = {1, 2,
                 [](const std::vector<std::string>& a) {
                   push_button(a[0]);
                   check_timeout_arg(a, 1);
                 },
                 [](ScriptContext& c, const std::vector<std::string>& a) {
                   c.machine.board().push_buttons.press_for(push_button(a[0]), hold_arg(a, 1));
                 }};

  // The display: the panel to a PNG, and text read back off it (X Y SIZE "TEXT").
  v["screenshot"] = {1, 1, no_check, [](ScriptContext& c, const std::vector<std::string>& a) {
                       std::string error;
                       if (!write_panel_png(a[0], c.machine.board().lcd_panel, &error))
                         c.fail(c.where + ": screenshot: " + error);
                     }};
  v["expect-text"] = {4, 4, [](const std::vector<std::string>& a) { text_at(a); },
                      [](ScriptContext& c, const std::vector<std::string>& a) {
                        TextAt t = text_at(a);
                        // One byte of the text is one cell, so an n with tilde has to be written
                        // \xf1, the code screen_text gives; in UTF-8 it would be two bytes and ask
                        // for two cells.
                        int n = static_cast<int>(t.text.size());
                        std::string seen = panel_text(c.machine, t.x, t.y, n, t.size);
                        if (seen != t.text)
                          c.fail(c.where + ": expect-text: (" + a[0] + ", " + a[1] +
                                 ") reads \"" + seen + "\", not \"" + t.text + "\":\n" +
                                 panel_cells(c.machine, t.x, t.y, n, t.size));
                      }};
  v["wait-text"] = {4, 5,
                    [](const std::vector<std::string>& a) {
                      text_at(a);
                      check_timeout_arg(a, 4);
                    },
                    [](ScriptContext& c, const std::vector<std::string>& a) {
                      TextAt t = text_at(a);
                      Machine* m = &c.machine;
                      c.wait_for(
                          [m, t] { return panel_text(*m, t.x, t.y, static_cast<int>(t.text.size()), t.size) == t.text; },
                          timeout_arg(a, 4), "wait-text \"" + t.text + "\"");
                    }};
  return v;
}

}  // namespace

const std::map<std::string, Verb>& script_verbs() {
  static const std::map<std::string, Verb> verbs = make_verbs();
  return verbs;
}

Time script_duration(const std::string& text) {
  std::optional<Time> t = parse_duration(text);
  if (!t) throw ScriptError("not a duration: \"" + text + "\" (write e.g. 1.5s, 250ms)");
  return *t;
}

// Base 0 lets strtol take 0x1f as 31 and 010 as 8. The empty text needs its own test, since strtol
// gives 0 for it with end at the terminator. Trailing characters, as in 12px, leave *end nonzero
// and are turned down.
long script_integer(const std::string& text, long lo, long hi) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 0);
  if (text.empty() || *end || v < lo || v > hi)
    throw ScriptError("not a number from " + std::to_string(lo) + " to " + std::to_string(hi) + ": \"" + text + "\"");
  return v;
}

std::vector<ScriptAction> parse_script(const std::string& text, const std::string& name) {
  std::vector<ScriptAction> actions;
  std::istringstream in(text);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    try {
      std::vector<std::string> w = tokenize(line);
      if (w.empty()) continue;
      if (w.size() < 2) throw ScriptError("a time and an action are needed");
      ScriptAction a;
      a.line = n;
      a.source = name;
      a.relative = w[0][0] == '+';
      a.time = script_duration(a.relative ? w[0].substr(1) : w[0]);
      a.verb = w[1];
      a.args.assign(w.begin() + 2, w.end());
      auto it = script_verbs().find(a.verb);
      if (it == script_verbs().end()) throw ScriptError("unknown action \"" + a.verb + "\"");
      const Verb& verb = it->second;
      if (a.args.size() < verb.min_args || a.args.size() > verb.max_args)
        throw ScriptError(a.verb + " takes " + std::to_string(verb.min_args) +
                          (verb.max_args != verb.min_args ? " to " + std::to_string(verb.max_args) : "") +
                          " argument(s), not " + std::to_string(a.args.size()));
      verb.check(a.args);
      actions.push_back(std::move(a));
    } catch (const ScriptError& e) {
      // The first bad line ends the parsing. Blank and comment lines count in n too, so the number
      // is the line's place in the file.
      throw ScriptError(name + ":" + std::to_string(n) + ": " + e.what());
    }
  }
  return actions;
}

std::vector<ScriptAction> load_script(const std::string& path) {
  std::vector<std::uint8_t> text;
  try {
    text = read_input_file(path, kMaxScriptBytes, "any script could be");
  } catch (const InputFileError& e) {
    throw ScriptError(std::string("--script ") + e.what());
  }
  return parse_script(std::string(text.begin(), text.end()), path);
}

ScriptRunner::ScriptRunner(Machine& m, std::vector<ScriptAction> actions, std::function<void(const std::string&)> log)
    : machine_(m), actions_(std::move(actions)), ctx_(m, std::move(log)) {}

// With a wait pending the answer is now, since the machine has to run under its predicate at once.
// A relative action counts from the base: with base 2s, +500ms is due at 2.5s. An absolute time
// may already be past, and advance then acts without running the machine.
Time ScriptRunner::next_due() const {
  if (ctx_.wait) return machine_.board().now();
  if (next_ >= actions_.size()) return kNever;
  const ScriptAction& a = actions_[next_];
  return a.relative ? base_ + a.time : a.time;
}

// Brings the machine up to limit, performing the actions that fall due on the way. A later call
// goes on from there, as next_, base_ and a pending wait carry over.
void ScriptRunner::advance(Time limit) {
  while (!machine_.stopped() && !ctx_.quitting) {
    Time now = machine_.board().now();
    if (ctx_.wait) {
      // This run_until takes a span, the one below an absolute time. The span is 0 when the nearer
      // of limit and deadline has passed, which keeps the subtraction from going below zero.
      Time until = std::min(limit, ctx_.wait->deadline);
      if (machine_.run_until(ctx_.wait->pred, until > now ? until - now : 0)) {
        // Later relative times count from the match: a wait met at 3.2s puts a following +100ms at
        // 3.3s.
        base_ = machine_.board().now();
        ctx_.wait.reset();
        continue;
      }
      if (machine_.stopped()) return;
      // Tested after the predicate's result, so a match reported at the deadline itself still
      // wins.
      if (machine_.board().now() >= ctx_.wait->deadline) {
        ctx_.fail(ctx_.where + ": " + ctx_.wait->what + " timed out at " +
                  format_duration(machine_.board().now()));
        ctx_.quitting = true;  // the timeline cannot go on without its match
        return;
      }
      return;  // reached the limit while waiting
    }
    Time due = next_due();
    if (due > limit) break;
    if (due > now) machine_.run_until(due);
    if (machine_.stopped()) return;
    const ScriptAction& a = actions_[next_++];
    // Takes the planned time, not the clock, so that a machine stopping a little after due does
    // not push later relative actions back. The maximum keeps a past absolute time from moving the
    // base backwards: with base 3.2s, an action at 2s leaves it at 3.2s.
    base_ = std::max(due, base_);
    ctx_.line = a.line;
    ctx_.where = a.source + ":" + std::to_string(a.line);
    script_verbs().at(a.verb).run(ctx_, a.args);
  }
  // Covers the time left after the last due action; after a quit or a stop the machine stays where
  // it is.
  if (!ctx_.quitting && !machine_.stopped()) machine_.run_until(limit);
}

}  // namespace sim::host
