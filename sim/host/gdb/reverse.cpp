/*
 * Answers gdb's reverse packets by moving the board through its recorded history, and saves or
 * loads whole-board snapshot files. Each backward move ends in a stop reply made by the target's
 * callback, or in the fixed reply for the start of history.
 */
#include "host/gdb/reverse.h"

#include <cstdio>
#include <sstream>

#include "machine/snapshot.h"

namespace sim::host::gdb {

Reverse::Reverse(Engine& e, std::function<std::string(const Cpu::BreakEvent&)> stop_reply)
    : engine_(e), history_(e), stop_reply_(std::move(stop_reply)) {}

std::optional<std::string> Reverse::handle(const std::string& packet) {
  if (packet == "bs") return step_back();
  if (packet == "bc") return continue_back();
  return std::nullopt;
}

std::string Reverse::step_back() {
  Cpu& cpu = engine_.board().cpu;
  std::uint64_t now = cpu.instructions();
  // The comparison with begin() comes first: at count 0, now - 1 would wrap round to a huge
  // target.
  if (now == history_.begin() || !history_.go_to(now - 1)) return kHistoryBegins;
  Cpu::BreakEvent b;
  b.kind = Cpu::BreakEvent::Steps;
  b.pc = cpu.pc();
  return stop_reply_(b);
}

std::string Reverse::continue_back() {
  History::Hit h = history_.back_to_break();
  // The board has still moved, to begin(), although no hit was found.
  if (!h.found) return kHistoryBegins;
  return stop_reply_(h.brk);
}

Reverse::Said Reverse::monitor_snapshot(const std::string& args) {
  std::istringstream in(args);
  std::string verb, file, extra;
  in >> verb >> file;
  if ((verb != "save" && verb != "load") || file.empty() || (in >> extra))
    return {false, "usage: monitor snapshot save FILE | monitor snapshot load FILE"};
  Machine& m = engine_.machine();
  char at[64];
  try {
    if (verb == "save") {
      save_snapshot(m, file);
      std::snprintf(at, sizeof at, "%.6f s", to_seconds(engine_.now()));
      return {true, "snapshot of the board at " + std::string(at) + " written to " + file + "\n"};
    }
    SnapshotHeader h;
    // The file is read before load_state is entered, so an exception while reading leaves the
    // engine's state unreplaced and becomes the refusal text below.
    engine_.load_state(read_snapshot_state(m, file, h));
  } catch (const std::exception& e) {
    return {false, e.what()};
  }
  std::snprintf(at, sizeof at, "%.6f s", to_seconds(engine_.now()));
  return {true, "the board is now at " + std::string(at) + ", as " + file +
                   " holds it (maintenance flush register-cache shows its registers)\n"};
}

}  // namespace sim::host::gdb
