#pragma once
// The debugger's time machine: `bs` (one instruction back) and `bc` (back to
// the last break- or watchpoint hit), on the board's history, and `monitor
// snapshot save|load FILE`. gdb builds reverse-step, reverse-next and
// reverse-finish on the first two. Runs on the engine thread, with the board
// stopped, as the rest of the target does.
#include <functional>
#include <optional>
#include <string>

#include "engine/history.h"

namespace sim::host::gdb {

class Reverse {
 public:
  // What the start of history answers, for gdb to say it cannot go further.
  static constexpr const char* kHistoryBegins = "T05replaylog:begin;";

  // `stop_reply` makes the target's stop reply of a break.
  Reverse(Engine& e, std::function<std::string(const Cpu::BreakEvent&)> stop_reply);

  // The answer to `bs` or `bc`; nullopt for any other packet.
  std::optional<std::string> handle(const std::string& packet);
  // After a stop the debugger is told of: the history may take a snapshot.
  void stopped() { history_.note(); }
  // `monitor snapshot ...`: whether it was done, and what to print on the debugger's console.
  struct Said {
    bool ok;
    std::string text;
  };
  Said monitor_snapshot(const std::string& args);

  History& history() { return history_; }

 private:
  std::string step_back();
  std::string continue_back();

  Engine& engine_;
  History history_;
  std::function<std::string(const Cpu::BreakEvent&)> stop_reply_;
};

}  // namespace sim::host::gdb
