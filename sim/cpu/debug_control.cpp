/*
 * Decides when a run must stop for breakpoints, watchpoints, steps and faults. accessed() only
 * records a hit, which the next before() reports; faulted() answers at once. resume() notes the
 * place and instruction count of the last debug stop, so that the stop does not repeat before
 * anything has run.
 */
#include "cpu/debug_control.h"

#include <algorithm>

namespace sim {

// Sorting lets is_breakpoint() search by halves, and makes order and duplicates irrelevant to the
// comparison: {8, 4, 8} equals a stored {4, 8} and returns false.
bool DebugControl::set_breakpoints(std::vector<std::uint32_t> addresses) {
  std::sort(addresses.begin(), addresses.end());
  addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
  if (addresses == breakpoints_) return false;
  breakpoints_ = std::move(addresses);
  return true;
}

bool DebugControl::set_watchpoints(const std::vector<Watchpoint>& watchpoints) {
  if (watchpoints == watchpoints_) return false;
  watchpoints_ = watchpoints;
  return true;
}

bool DebugControl::is_breakpoint(std::uint32_t pc) const {
  return std::binary_search(breakpoints_.begin(), breakpoints_.end(), pc);
}

void DebugControl::resume(std::uint32_t pc, std::uint64_t count, const BreakEvent& last) {
  // Nothing ran since the last resume (a run stopped at once, by a request or
  // its time): what that resume let go is let go still.
  if (pc == resume_over_ && count == resume_count_) return;
  // After any other stop (time, a request), a breakpoint where it stopped holds.
  bool debug_stop = last.kind == BreakEvent::Breakpoint || last.kind == BreakEvent::Watchpoint ||
                    last.kind == BreakEvent::Steps || last.kind == BreakEvent::Fault;
  resume_over_ = debug_stop && last.pc == pc ? pc : ~0u;
  // The count limits the exemption to one pass: when a loop comes back to the same pc, the count
  // has grown and the breakpoint holds again.
  resume_count_ = count;
  fault_over_ = last.kind == BreakEvent::Fault && last.pc == pc;
}

std::optional<BreakEvent> DebugControl::faulted(FaultKind f, std::uint32_t pc, std::uint64_t count,
                                                std::uint32_t address) {
  if (!catch_faults_ || (fault_over_ && pc == resume_over_ && count == resume_count_)) return std::nullopt;
  BreakEvent b{BreakEvent::Fault, pc, address, false};
  b.fault = f;
  return b;
}

std::optional<BreakEvent> DebugControl::before(std::uint32_t pc, std::uint64_t count) {
  BreakEvent b{BreakEvent::None, pc, 0, false};
  // A watchpoint hit goes ahead of a step or breakpoint due at the same place, and is cleared once
  // reported.
  if (hit_) {
    b = {BreakEvent::Watchpoint, pc, hit_->address, hit_->write};
    hit_.reset();
  } else if (step_due(count)) {
    b.kind = BreakEvent::Steps;
  } else if (is_breakpoint(pc) && !(pc == resume_over_ && count == resume_count_)) {
    b.kind = BreakEvent::Breakpoint;
  } else {
    return std::nullopt;
  }
  return b;
}

void DebugControl::accessed(std::uint32_t addr, unsigned size, bool write) {
  // The first hit is kept until before() takes it.
  if (hit_) return;
  auto want = static_cast<int>(write ? Watch::Write : Watch::Read);
  std::uint64_t end = std::uint64_t{addr} + size;
  for (const Watchpoint& w : watchpoints_) {
    if (!(static_cast<int>(w.kind) & want) || end <= w.address || addr >= std::uint64_t{w.address} + w.length)
      continue;
    // The first watched byte touched: a 4-byte access at 0x1000 with a watch on 0x1002 reports
    // 0x1002.
    hit_ = Hit{std::max(addr, w.address), write};
    return;
  }
}

}  // namespace sim
