#pragma once
// What a debugger asks of the core, whatever engine runs it: breakpoints,
// watchpoints, and a stop at an instruction count (a step). The engine's
// hooks tell it of each instruction about to run and each access made while
// it watches; it says when to stop and why. Two rules keep a run with stops
// the same as one without: resuming where a debug stop left the core runs
// that instruction first (a breakpoint there lets it go once), and a stop
// between two instructions of a translated block is remembered, so that the
// block started there is not taken for a block boundary of the run.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/state.h"

namespace sim {

// What a watchpoint watches.
enum class Watch { Write = 1, Read = 2, Access = 3 };
struct Watchpoint {
  std::uint32_t address, length;
  Watch kind;
  bool operator==(const Watchpoint&) const = default;
};
// The faults a debugger may stop at before the core takes their exception.
enum class FaultKind { Undefined, PrefetchAbort, DataAbort };
// What stopped a run of the run control.
struct BreakEvent {
  enum Kind { None, Breakpoint, Watchpoint, Steps, Request, Fault } kind = None;
  std::uint32_t pc = 0;
  std::uint32_t data_address = 0;  // the first watched byte the access touched; the address a data abort tried
  bool data_write = false;
  FaultKind fault = FaultKind::Undefined;  // for Fault
};

class DebugControl {
 public:
  static constexpr std::uint64_t kNoStep = ~0ull;

  // Both return whether anything changed (the engine's hooks then change too).
  bool set_breakpoints(std::vector<std::uint32_t> addresses);
  bool set_watchpoints(const std::vector<Watchpoint>& watchpoints);
  const std::vector<std::uint32_t>& breakpoints() const { return breakpoints_; }  // sorted, each once
  const std::vector<Watchpoint>& watchpoints() const { return watchpoints_; }
  bool is_breakpoint(std::uint32_t pc) const;

  // Stop before the instruction that count `end` begins (a step's end).
  void stop_at(std::uint64_t end) { step_end_ = end; }
  void end_step() { step_end_ = kNoStep; }
  bool stepping() const { return step_end_ != kNoStep; }
  std::uint64_t step_end() const { return step_end_; }
  bool step_due(std::uint64_t count) const { return count >= step_end_; }

  // Whether the engine must report every instruction (steps, watchpoints),
  // and whether anything is set at all (no wait is fast-forwarded then).
  bool every_instruction() const { return stepping() || !watchpoints_.empty(); }
  bool active() const { return stepping() || !breakpoints_.empty() || !watchpoints_.empty(); }

  // Faults stop the run at the faulting instruction, before it is taken
  // (off by default: the exception is entered at once).
  void catch_faults(bool on) { catch_faults_ = on; }
  // The instruction at `pc`, count `count`, faulted (a data abort at
  // `address`): the stop it makes, if faults are caught. Resumed there, the
  // instruction faults again and its exception is taken.
  std::optional<BreakEvent> faulted(FaultKind f, std::uint32_t pc, std::uint64_t count, std::uint32_t address = 0);

  // A run begins at `pc` at instruction count `count`, after a stop for `last`.
  void resume(std::uint32_t pc, std::uint64_t count, const BreakEvent& last);
  // The instruction at `pc`, count `count`, is about to run: the stop it
  // makes, if any. A watchpoint hit by the instruction before stops here.
  std::optional<BreakEvent> before(std::uint32_t pc, std::uint64_t count);
  // The running instruction accessed `size` bytes at `addr`.
  void accessed(std::uint32_t addr, unsigned size, bool write);

  // A stop left the core between two instructions of a block, at `pc`, count `count`.
  void stopped_inside(std::uint32_t pc, std::uint64_t count) {
    inside_pc_ = pc;
    inside_count_ = count;
  }
  bool inside(std::uint32_t pc, std::uint64_t count) const { return pc == inside_pc_ && count == inside_count_; }
  // Of the board, only where a stop inside a block left it; the points are the debugger's.
  void state(StateIo& io) { io(inside_pc_, inside_count_); }

 private:
  std::vector<std::uint32_t> breakpoints_;
  std::vector<Watchpoint> watchpoints_;
  std::uint64_t step_end_ = kNoStep;
  struct Hit {
    std::uint32_t address;
    bool write;
  };
  std::optional<Hit> hit_;  // until the stop after the instruction that made it
  std::uint32_t resume_over_ = ~0u;
  std::uint64_t resume_count_ = 0;
  bool catch_faults_ = false;
  bool fault_over_ = false;  // the fault at the resume point is taken, not caught again
  std::uint32_t inside_pc_ = ~0u;
  std::uint64_t inside_count_ = ~0ull;
};

}  // namespace sim
