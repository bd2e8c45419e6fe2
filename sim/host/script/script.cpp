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
    if (c == '#') break;
    std::string w;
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

}  // namespace

const std::map<std::string, Verb>& script_verbs() {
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
      a.step = verb.parse(a.args);
      actions.push_back(std::move(a));
    } catch (const ScriptError& e) {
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

namespace {
// While a wait holds the timeline (`waiting`), the LEDs, the digit and each
// frame wake it, as a console byte or a new picture does.
void wake_waits_from(Board& b, const std::shared_ptr<bool>& waiting, Engine* e) {
  auto wake = [waiting, e] {
    if (*waiting) e->output_changed();
  };
  b.leds.on_change([wake](board::Leds::Led, bool) { wake(); });
  b.segs.on_change([wake](std::uint8_t) { wake(); });
  b.lcd.video().on_frame([wake](const soc::VideoSignal::Frame*) { wake(); });
}
}  // namespace

ScriptRunner::ScriptRunner(Engine& e, std::vector<ScriptAction> actions, std::function<void(const std::string&)> log)
    : engine_(e), actions_(std::move(actions)), base_(e.now()), ctx_(e, std::move(log)), panel_view_(e, false) {
  for (std::size_t i = 0; i < actions_.size(); ++i) {
    auto verb = script_verbs().find(actions_[i].verb);
    if (verb != script_verbs().end() && verb->second.reads_panel) reads_panel_until_ = i + 1;
  }
  wake_waits_from(e.board(), waiting_, &e);
  // Subscribers stay: after this runner is gone the flag stays false.
  e.on_restart([w = waiting_, engine = &e](Machine& m) { wake_waits_from(m.board(), w, engine); });
}

ScriptRunner::~ScriptRunner() { *waiting_ = false; }

Time ScriptContext::next_later() const {
  Time t = kNever;
  for (const Later& l : pending) t = std::min(t, l.at);
  return t;
}

void ScriptContext::run_later() {
  for (;;) {
    Time now = engine.now();
    auto due = pending.end();
    for (auto it = pending.begin(); it != pending.end(); ++it)
      if (it->at <= now && (due == pending.end() || it->at < due->at || (it->at == due->at && it->seq < due->seq)))
        due = it;
    if (due == pending.end()) return;
    auto fn = std::move(due->fn);
    pending.erase(due);
    fn(*this);
  }
}

Time ScriptRunner::next_due() const {
  if (ctx_.wait) return engine_.now();
  Time later = ctx_.next_later();
  if (next_ >= actions_.size()) return later;
  const ScriptAction& a = actions_[next_];
  return std::min(later, a.relative ? base_ + a.time : a.time);
}

// A frame shows on the panel until the next one ends: a line that reads it
// needs the frames fetched from before its time, so from the script's start.
void ScriptRunner::look_if_needed() {
  panel_view_.set(next_ < reads_panel_until_ || (ctx_.wait && wait_reads_panel_));
}

void ScriptRunner::advance(Time limit) {
  // A run that ends for any other reason than its time (a stop, a break, a
  // quit) ends the advance; the caller sees why.
  auto ran = [](const Engine::Outcome& o) {
    return o.why == Engine::Outcome::Time || o.why == Engine::Outcome::Condition;
  };
  while (!engine_.machine().stopped() && !ctx_.quitting) {
    look_if_needed();
    Time now = engine_.now();
    if (ctx_.wait) {
      Time later = ctx_.next_later();
      Time until = std::min({limit, ctx_.wait->deadline, later});
      *waiting_ = true;
      Engine::Outcome o = engine_.run_until(ctx_.wait->pred, until > now ? until - now : 0);
      *waiting_ = false;
      if (o.why == Engine::Outcome::Condition) {
        base_ = engine_.now();
        char at[32];
        std::snprintf(at, sizeof at, "%.9fs", to_seconds(base_));
        if (match_log_) match_log_("script: " + ctx_.where + ": " + ctx_.wait->what + " matched at " + at);
        ctx_.wait.reset();
        continue;
      }
      if (!ran(o)) return;
      if (engine_.now() >= later) {
        ctx_.run_later();
        continue;
      }
      if (engine_.now() >= ctx_.wait->deadline) {
        ctx_.fail(ctx_.where + ": " + ctx_.wait->what + " timed out at " + format_duration(engine_.now()));
        ctx_.quitting = true;  // the timeline cannot go on without its match
        return;
      }
      return;  // reached the limit while waiting
    }
    Time due = next_due();
    if (due > limit) break;
    if (due > now && !ran(engine_.run_until(due))) return;
    if (engine_.machine().stopped()) return;
    if (ctx_.next_later() <= engine_.now()) {
      ctx_.run_later();
      continue;
    }
    if (next_ >= actions_.size()) break;
    const ScriptAction& a = actions_[next_++];
    base_ = std::max(due, base_);
    ctx_.line = a.line;
    ctx_.where = a.source + ":" + std::to_string(a.line);
    ctx_.due = due;
    auto verb = script_verbs().find(a.verb);
    wait_reads_panel_ = verb != script_verbs().end() && verb->second.reads_panel;
    a.step(ctx_);
  }
  look_if_needed();
  if (!ctx_.quitting && !engine_.machine().stopped()) engine_.run_until(limit);
}

}  // namespace sim::host
