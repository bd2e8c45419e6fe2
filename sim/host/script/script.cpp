/*
 * Turns script text into a list of actions ready to run, and gives a running line the means to
 * fail, wait or schedule more work. Each text line is split into words, its verb is looked up in
 * one shared table, and the verb turns the arguments into a step, so a bad line is refused before
 * anything runs. During the run, ScriptRunner enters a line and calls its step, which leaves a
 * wait or queued parts in the context for the runner to act on.
 */
#include "host/script/script.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/duration.h"
#include "core/input_file.h"
#include "host/script/verbs.h"

namespace sim::host {

namespace {

// `quoted` is kept because quoted text is never taken as a verb, an option or a relative time.
struct Word {
  std::string text;
  bool quoted;
  std::size_t begin, end;  // where it stands in the line
};

// Splits a line into words; "quoted text" with C escapes is one word.
std::vector<Word> tokenize(const std::string& line) {
  std::vector<Word> out;
  std::size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    // A comment starts only where a word could: `a#b` stays one word, `a #b` ends after `a`.
    if (c == '#') break;
    std::string w;
    std::size_t begin = i;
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
            // Exactly two digits are taken, so `\x414` gives `A` followed by `4`.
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
      out.push_back({w, true, begin, i});
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') w += line[i++];
      out.push_back({w, false, begin, i});
    }
  }
  return out;
}

// The verb's options out of the words after it, the rest its arguments.
Args arguments(const std::vector<Word>& w, const Verb& verb) {
  Args a;
  // Words 0 and 1 are the time and the verb.
  for (std::size_t i = 2; i < w.size(); ++i) {
    auto option = w[i].quoted ? verb.options.end() : verb.options.find(w[i].text);
    if (option == verb.options.end()) {
      a.push_back(w[i].text);
      continue;
    }
    if (a.has(option->first)) throw ScriptError(option->first + " given twice");
    std::string value;
    if (option->second) {
      // The next word is the value whatever it looks like, even if it is quoted or spells another
      // option.
      if (++i >= w.size()) throw ScriptError(option->first + " needs a value");
      value = w[i].text;
    }
    a.options[option->first] = value;
  }
  return a;
}

}  // namespace

const std::map<std::string, Verb>& script_verbs() {
  // Built once, on the first call; later calls return the same map, so iterators from separate
  // calls can be compared.
  static const std::map<std::string, Verb> verbs = [] {
    std::map<std::string, Verb> v;
    add_serial_verbs(v);
    add_input_verbs(v);
    add_held_input_verbs(v);
    add_screen_verbs(v);
    add_record_verbs(v);
    add_board_verbs(v);
    add_snapshot_verbs(v);
    return v;
  }();
  return verbs;
}

Time script_duration(const std::string& text) {
  std::optional<Time> t = parse_duration(text);
  if (!t) throw ScriptError("not a duration: \"" + text + "\" (write e.g. 1.5s, 250ms)");
  return *t;
}

// Decimal digits only: "050" is fifty, as a person reading the script takes it.
long script_integer(const std::string& text, long lo, long hi) {
  long v = 0;
  // Nine digits at most keep `v` within a 32-bit long; a longer text is refused even if it is only
  // leading zeros.
  bool ok = !text.empty() && text.size() <= 9;
  for (std::size_t i = 0; ok && i < text.size(); ++i) {
    ok = text[i] >= '0' && text[i] <= '9';
    v = v * 10 + (text[i] - '0');
  }
  if (!ok || v < lo || v > hi)
    throw ScriptError("not a number from " + std::to_string(lo) + " to " + std::to_string(hi) + ": \"" + text + "\"");
  return v;
}

std::string script_time(Time t) {
  char at[32];
  std::snprintf(at, sizeof at, "%.9fs", to_seconds(t));
  return at;
}

std::vector<ScriptAction> parse_script(const std::string& text, const std::string& name) {
  std::vector<ScriptAction> actions;
  std::istringstream in(text);
  std::string line;
  int n = 0;
  // For example, `1s` then `+200ms` makes this 1.2s: an absolute 1.1s next is refused, 1.2s is
  // accepted. A wait that overruns a later absolute time can only be caught during the run, by
  // ScriptRunner::start().
  Time earliest = 0;  // when the line before comes at the earliest (waits may make it later)
  while (std::getline(in, line)) {
    ++n;
    try {
      std::vector<Word> w = tokenize(line);
      if (w.empty()) continue;
      if (w.size() < 2) throw ScriptError("a time and an action are needed");
      ScriptAction a;
      a.line = n;
      a.source = name;
      const std::string& when = w[0].text;
      a.relative = !w[0].quoted && when[0] == '+';
      a.time = script_duration(a.relative ? when.substr(1) : when);
      if (!a.relative && a.time < earliest)
        throw ScriptError("at " + format_duration(a.time) + ", before the line before it (" +
                          format_duration(earliest) + " at the earliest): write +TIME to follow it");
      // Compared by subtraction, so the sum below is formed only once it is known to fit.
      if (a.relative && a.time > kMaxDuration - earliest)
        throw ScriptError("later than the longest run (" + format_duration(kMaxDuration) + ")");
      earliest = a.relative ? earliest + a.time : a.time;
      a.verb = w[1].text;
      // Cut from the raw line, so messages show quotes and escapes as they were written.
      a.text = line.substr(w[1].begin, w.back().end - w[1].begin);
      auto it = w[1].quoted ? script_verbs().end() : script_verbs().find(a.verb);
      if (it == script_verbs().end()) throw ScriptError("unknown action \"" + a.verb + "\"");
      const Verb& verb = it->second;
      a.args = arguments(w, verb);
      if (a.args.size() < verb.min_args || a.args.size() > verb.max_args)
        throw ScriptError(a.verb + " takes " + std::to_string(verb.min_args) +
                          (verb.max_args != verb.min_args ? " to " + std::to_string(verb.max_args) : "") +
                          " argument(s), not " + std::to_string(a.args.size()));
      a.step = verb.parse(a.args);
      actions.push_back(std::move(a));
    } catch (const ScriptError& e) {
      // Puts the script's name and line number before errors from the splitter, the checks above
      // and the verb's own parser alike.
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

// Counts and reports the failure but does not stop the script; on_failure lets the runner mark the
// line's result. With no line entered yet, the message is the bare reason.
void ScriptContext::fail(const std::string& why) {
  ++failures;
  std::string message = where.empty() ? why : where + ": " + text + " failed at " + script_time(engine.now()) + ": " + why;
  log("script: " + message);
  if (on_failure) on_failure(index, message);
}

void ScriptContext::wait_for(std::function<bool()> pred, Time timeout, std::string what) {
  Time now = engine.now();
  // A timeout that would pass kNever is capped there instead of wrapping round to an early
  // deadline.
  wait = Wait{std::move(pred), timeout > kNever - now ? kNever : now + timeout, timeout, std::move(what)};
}

void ScriptContext::check_at(Time t) {
  // The earliest request wins. The runner clears a time once it is reached, before calling pred,
  // so a pred that still needs a later look must ask again.
  if (wait) wait->check_at = std::min(wait->check_at, t);
}

void ScriptContext::later(Time at, std::function<void(ScriptContext&)> fn) {
  // `seq` keeps parts due at the same time in the order they were scheduled; `index` ties the part
  // to the line that scheduled it.
  pending.push({at, seq++, index, std::move(fn)});
}

void ScriptContext::enter(int i) {
  index = i;
  // An index outside the script still replaces `index`, but leaves the previous line's place and
  // text.
  if (!script || i < 0 || static_cast<std::size_t>(i) >= script->size()) return;
  const ScriptAction& a = (*script)[static_cast<std::size_t>(i)];
  line = a.line;
  where = a.source + ":" + std::to_string(a.line);
  text = a.text;
}

void ScriptContext::run_later() {
  int own = index;
  while (!pending.empty() && pending.top().at <= engine.now()) {
    // Copied and popped before the call, because `fn` may push a new part and reorder the queue. A
    // new part already due runs in this same loop.
    Later l = pending.top();
    pending.pop();
    // Failures in the part, and parts it schedules in turn, then count for the line that began it.
    enter(l.owner);
    l.fn(*this);
  }
  // Back to the line that was current, since a wait still held reports its match or timeout under
  // it.
  enter(own);
}

}  // namespace sim::host
