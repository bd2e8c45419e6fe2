#include "cpu/instruction_clock.h"

namespace sim {

void InstructionClock::set_deadline(std::uint64_t count) {
  // A request from another thread may have come meanwhile: never undo it.
  std::uint64_t seen = deadline_.load(std::memory_order_relaxed);
  while (!deadline_.compare_exchange_weak(seen, count, std::memory_order_relaxed)) {
    if (seen == 0 && stop_requested()) return;
  }
  if (stop_requested()) attention();
}

}  // namespace sim
