#pragma once
// Scripts drive the board along virtual time, one action per line:
//   <time> <verb> [args...]     # comment
// <time> is absolute ("1.5s", "250ms") or relative to the previous line
// ("+200ms"); after a wait-* line, relative times count from its match.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <queue>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace sim::host {

class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ScriptContext;
// What one line does when its time comes.
using ScriptStep = std::function<void(ScriptContext&)>;

// A verb's arguments: the words after it (quoted ones with their escapes
// resolved), without the options it declares, which come apart: a flag
// ("-re") or a keyword and its value ("for 1ms"), written unquoted anywhere.
struct Args : std::vector<std::string> {
  using std::vector<std::string>::vector;
  std::map<std::string, std::string> options;
  bool has(const std::string& o) const { return options.count(o) != 0; }
};

struct ScriptAction {
  std::string source;  // the script's name, for messages
  int line = 0;
  bool relative = false;
  Time time = 0;  // absolute time, or offset from the previous line
  std::string verb;
  Args args;
  std::string text;  // the line as written after its time, without a comment
  ScriptStep step;   // what the verb made of the arguments
  // An expect-* or wait-* line: a check of its own in a report.
  bool checks() const { return verb.rfind("expect-", 0) == 0 || verb.rfind("wait-", 0) == 0; }
};

// How a line of the script went, for reports.
struct LineResult {
  enum class Status { NotRun, Running, Passed, Failed, Pending } status = Status::NotRun;
  Time start = 0, end = 0;  // virtual times it began and ended (or the run ended)
  std::string message;      // why it failed or is pending
};

// What a verb's handler may do to the run.
class ScriptContext {
 public:
  ScriptContext(Engine& e, std::function<void(const std::string&)> log) : engine(e), log(std::move(log)) {}
  Engine& engine;
  Machine& machine() { return engine.machine(); }
  std::function<void(const std::string&)> log;

  // The line being carried out failed: the message says why; the line, its
  // text and the virtual time are put before it.
  void fail(const std::string& why);
  // Holds the timeline until pred() is true, failing the run after
  // `timeout`. pred is looked at when the line begins and whenever
  // something it may look at changed (a console byte, a frame, an LED, the
  // digit), and at the times it asks for with check_at().
  void wait_for(std::function<bool()> pred, Time timeout, std::string what);
  void check_at(Time t);
  void quit() { quitting = true; }
  // Runs `fn` at virtual time `at` on the script's timeline, also while a
  // wait holds it: the next part of an input that moves or comes in pieces,
  // which may schedule the one after it.
  void later(Time at, std::function<void(ScriptContext&)> fn);
  Time next_later() const { return pending.empty() ? kNever : pending.top().at; }
  // Carries out the parts due by now, in time order.
  void run_later();

  // When an LED or the digit last changed (0: not since power-on), for
  // waits that want a state held for a while.
  Time led_changed(board::Leds::Led l) const { return changed.led[l == board::Leds::Led::kLeft ? 0 : 1]; }
  Time segs_changed() const { return changed.segs; }

  struct Later {
    Time at;
    std::uint64_t seq;
    int owner;  // the line it is part of (an index into the script)
    std::function<void(ScriptContext&)> fn;
    bool operator>(const Later& o) const { return at != o.at ? at > o.at : seq > o.seq; }
  };
  std::priority_queue<Later, std::vector<Later>, std::greater<Later>> pending;
  std::uint64_t seq = 0;

  struct Wait {
    std::function<bool()> pred;
    Time deadline, timeout;
    std::string what;
    Time check_at = kNever;
  };
  std::optional<Wait> wait;
  struct Changes {
    std::array<Time, 2> led{};
    Time segs = 0;
  } changed;
  int failures = 0;
  bool quitting = false;
  int line = 0;
  std::string where;  // "script.txt:12", the line being carried out
  Time due = 0;       // the time that line was due (the board may be a few instructions past it)
  std::string text;   // what it says
  int index = -1;     // its index in the script, -1 for none
  const std::vector<ScriptAction>* script = nullptr;
  // Makes line `i` of the script the one being carried out.
  void enter(int i);
  // Told of each failure with the index of its line (-1: none).
  std::function<void(int index, const std::string& message)> on_failure;
};

// A verb reads its arguments once, when the script is parsed (throwing
// ScriptError with the reason), into the step that its line takes.
struct Verb {
  std::size_t min_args, max_args;
  std::function<ScriptStep(const Args&)> parse;
  // The options it takes: name, and whether a value follows it.
  std::map<std::string, bool> options = {};
  bool reads_panel = false;  // the panel is looked at from the script's start up to this line's end
};

// Every verb the runner knows.
const std::map<std::string, Verb>& script_verbs();

std::vector<ScriptAction> parse_script(const std::string& text, const std::string& name);
// The file of --script: refused (ScriptError naming it) when it is a
// directory, cannot be read or is longer than kMaxScriptBytes.
constexpr std::size_t kMaxScriptBytes = 16 * 1024 * 1024;
std::vector<ScriptAction> load_script(const std::string& path);

// Parsing helpers for verb checks.
Time script_duration(const std::string& text);                   // throws ScriptError
long script_integer(const std::string& text, long lo, long hi);  // throws ScriptError
// A virtual time as the script's messages give it: "5.012345678s".
std::string script_time(Time t);

}  // namespace sim::host
