#pragma once
// Scripts drive the board along virtual time, one action per line:
//   <time> <verb> [args...]     # comment
// <time> is absolute ("1.5s", "250ms") or relative to the previous line
// ("+200ms"); after a wait-* line, relative times count from its match.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "host/screen/panel_view.h"

namespace sim::host {

class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ScriptContext;
// What one line does when its time comes.
using ScriptStep = std::function<void(ScriptContext&)>;

struct ScriptAction {
  std::string source;  // the script's name, for messages
  int line = 0;
  bool relative = false;
  Time time = 0;  // absolute time, or offset from the previous line
  std::string verb;
  std::vector<std::string> args;  // quoted arguments with their escapes resolved
  ScriptStep step;                 // what the verb made of them
};

// What a verb's handler may do to the run.
class ScriptContext {
 public:
  ScriptContext(Engine& e, std::function<void(const std::string&)> log) : engine(e), log(std::move(log)) {}
  Engine& engine;
  Machine& machine() { return engine.machine(); }
  std::function<void(const std::string&)> log;

  void fail(const std::string& why) {
    ++failures;
    log("script: " + why);
  }
  // Holds the timeline until pred() is true, failing the run after `timeout`.
  void wait_for(std::function<bool()> pred, Time timeout, std::string what) {
    wait = Wait{std::move(pred), engine.now() + timeout, std::move(what)};
  }
  void quit() { quitting = true; }
  // Runs `fn` at virtual time `at` on the script's timeline, also while a
  // wait holds it: the later parts of an input that moves or comes in pieces.
  void later(Time at, std::function<void(ScriptContext&)> fn) { pending.push_back({at, seq++, std::move(fn)}); }
  Time next_later() const;
  // Carries out the parts due by now, in time order.
  void run_later();

  struct Later {
    Time at;
    std::uint64_t seq;
    std::function<void(ScriptContext&)> fn;
  };
  std::vector<Later> pending;
  std::uint64_t seq = 0;

  struct Wait {
    std::function<bool()> pred;
    Time deadline;
    std::string what;
  };
  std::optional<Wait> wait;
  int failures = 0;
  bool quitting = false;
  int line = 0;
  std::string where;  // "script.txt:12", the line being carried out
  Time due = 0;       // the time that line was due (the board may be a few instructions past it)
};

// A verb reads its arguments once, when the script is parsed (throwing
// ScriptError with the reason), into the step that its line takes.
struct Verb {
  std::size_t min_args, max_args;
  std::function<ScriptStep(const std::vector<std::string>&)> parse;
  bool reads_panel = false;  // the panel is looked at from the script's start up to this line's end
};

// Every verb the runner knows.
const std::map<std::string, Verb>& script_verbs();

std::vector<ScriptAction> parse_script(const std::string& text, const std::string& name);
// The file of --script: refused (ScriptError naming it) when it is a
// directory, cannot be read or is longer than kMaxScriptBytes.
constexpr std::size_t kMaxScriptBytes = 16 * 1024 * 1024;
std::vector<ScriptAction> load_script(const std::string& path);

class ScriptRunner {
 public:
  ScriptRunner(Engine& e, std::vector<ScriptAction> actions, std::function<void(const std::string&)> log);
  ~ScriptRunner();
  ScriptRunner(const ScriptRunner&) = delete;
  ScriptRunner& operator=(const ScriptRunner&) = delete;

  // Runs the machine to `limit`, carrying out the actions that fall before it.
  void advance(Time limit);
  bool finished() const { return next_ >= actions_.size() && !ctx_.wait && ctx_.pending.empty(); }
  // Where each wait that matches is told, with its time (nowhere unless set).
  void set_match_log(std::function<void(const std::string&)> log) { match_log_ = std::move(log); }
  bool quit() const { return ctx_.quitting; }
  int failures() const { return ctx_.failures; }
  // When the next action is due (kNever when none is left).
  Time next_due() const;

 private:
  Engine& engine_;
  std::vector<ScriptAction> actions_;
  std::size_t next_ = 0;
  Time base_ = 0;  // what relative times count from: the board's time when the runner starts
  ScriptContext ctx_;
  std::function<void(const std::string&)> match_log_;
  std::shared_ptr<bool> waiting_ = std::make_shared<bool>(false);  // a wait holds the timeline
  // The panel is looked at while a line that reads it is still to come or waits.
  PanelView panel_view_;
  std::size_t reads_panel_until_ = 0;  // past the last such line
  bool wait_reads_panel_ = false;
  void look_if_needed();
};

// Parsing helpers for verb checks.
Time script_duration(const std::string& text);   // throws ScriptError
long script_integer(const std::string& text, long lo, long hi);  // throws ScriptError

}  // namespace sim::host
