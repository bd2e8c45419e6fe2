#pragma once
// Carries out a script on an engine's board as virtual time reaches each
// line. A wait holds the timeline; it looks at the board only when the line
// begins, when something it may look at changed, and at the times it asked
// for, never on a poll, so that it matches at the same instruction whether
// or not a debugger stopped the board meanwhile. Each line's outcome is kept
// for reports, with the checks of the whole run (--fail-uart).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/screen/panel_view.h"
#include "host/script/script.h"

namespace sim::host {

class ScriptRunner {
 public:
  ScriptRunner(Engine& e, std::vector<ScriptAction> actions, std::function<void(const std::string&)> log);
  ~ScriptRunner();
  ScriptRunner(const ScriptRunner&) = delete;
  ScriptRunner& operator=(const ScriptRunner&) = delete;

  // Runs the machine to `limit`, carrying out the actions that fall before it.
  void advance(Time limit);
  bool finished() const { return next_ >= actions_.size() && !ctx_.wait && ctx_.pending.empty(); }
  // Where each wait that matches is told, with its time (nowhere unless
  // set), and each failure too when `failures_too`.
  void set_match_log(std::function<void(const std::string&)> log, bool failures_too = false);
  bool quit() const { return ctx_.quitting; }
  int failures() const { return ctx_.failures; }
  // When the next action is due (kNever when none is left).
  Time next_due() const;

  // The run fails, and ends, as soon as the console shows `text`.
  void fail_on_uart(const std::string& text);
  // The run has ended: the lines it did not carry out, or left waiting, are
  // pending (told as failures are), unless the script quit.
  void finish();
  int pending() const { return pending_; }

  // For reports: the lines, how each went, and the checks of the whole run.
  const std::vector<ScriptAction>& actions() const { return actions_; }
  const std::vector<LineResult>& results() const { return results_; }
  struct RunCheck {
    std::string name;  // as given on the command line
    LineResult result;
  };
  const std::vector<RunCheck>& run_checks() const { return run_checks_; }

 private:
  struct Watch;
  static void watch_board(Board& b, const std::shared_ptr<Watch>& w);
  void start(std::size_t index);
  void matched();
  void timed_out();
  void failed(int index, const std::string& message);
  void watch_uart(std::uint8_t byte);

  Engine& engine_;
  std::vector<ScriptAction> actions_;
  std::vector<LineResult> results_;
  std::size_t next_ = 0;
  Time base_ = 0;  // what relative times count from: the board's time when the runner starts
  ScriptContext ctx_;
  std::function<void(const std::string&)> match_log_;
  bool failures_to_match_log_ = false;
  std::shared_ptr<Watch> watch_;  // shared with the board's listeners, which outlive the runner
  bool checked_ = false;          // the wait going on has been looked at once
  int pending_ = 0;
  std::vector<RunCheck> run_checks_;
  std::vector<std::string> fail_texts_;
  std::string uart_tail_;  // the console's last bytes, as long as the longest of fail_texts_
  // The panel is looked at while a line that reads it is still to come or waits.
  PanelView panel_view_;
  std::size_t reads_panel_until_ = 0;  // past the last such line
  bool wait_reads_panel_ = false;
  void look_if_needed();
};

}  // namespace sim::host
