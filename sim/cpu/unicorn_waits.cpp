// Pure waits on Unicorn: a block the probe stops at is analysed as the head
// of a loop; the passes that can go by without anything they see changing
// are accounted for outside the engine.
#include <algorithm>
#include <cstring>

#include "cpu/unicorn_cpu.h"

namespace sim {

// The analyser's view of memory: SDRAM through the host buffer, registers
// through the models' reads without effect.
class UnicornCpu::WaitMemory final : public WaitSkipper::Memory {
 public:
  explicit WaitMemory(const UnicornCpu& cpu) : cpu_(cpu) {}
  const std::uint8_t* sdram(std::uint32_t addr, unsigned width) const override {
    return cpu_.memory_.at(addr, width);
  }
  bool peek(std::uint32_t addr, unsigned width, std::uint32_t& value, Time& holds,
            std::uint32_t& moving) const override {
    return cpu_.bus_.peek_for_wait(addr, width, value, holds, moving);
  }

 private:
  const UnicornCpu& cpu_;
};

// Whether the block about to run starts a pure wait worth skipping; the plan
// is kept for apply_skip, which runs outside the engine.
bool UnicornCpu::plan_skip() {
  probe_at_ = done_ + kProbeInterval;
  if (!breakpoints_.empty() || !watchpoints_.empty() || stepping_) return false;
  auto retry = retry_at_.find(cur_pc_);
  if (retry != retry_at_.end() && done_ < retry->second.at) return false;
  // No skip worth making fits before the next event or the end of the run
  // (a host polling in short slices): spare the analysis.
  std::uint64_t events = count_at(std::min(ctx_.sched.next_due(), until_));
  if (events != kNoDeadline && events < done_ + kMinSkip) {
    probe_at_ = events;
    return false;
  }
  WaitMemory mem(*this);
  if (!skipper_.analyse(cur_pc_, *this, mem, plan_)) {
    Retry& r = retry_at_[cur_pc_];
    r.backoff = std::min<std::uint64_t>(std::max<std::uint64_t>(2 * r.backoff, 4 * kProbeInterval), kMaxBackoff);
    r.at = done_ + r.backoff;
    return false;
  }
  retry_at_.erase(cur_pc_);
  const std::uint64_t length = plan_.length;
  std::uint64_t passes = plan_.passes_left;
  if (events != kNoDeadline) passes = std::min(passes, (events - done_) / length);
  if (plan_.reads_registers && plan_.holds != kNever) {
    // Every read of the skipped passes comes before the register changes.
    std::uint64_t changes = count_at(plan_.holds);
    std::uint64_t first_read = done_ + plan_.last_read;
    passes = changes <= first_read ? 0 : std::min(passes, (changes - first_read - 1) / length + 1);
  }
  if (passes == WaitSkipper::kUnlimited) passes = 0;  // nothing would ever end it: leave it to run
  skip_passes_ = passes;
  if (passes * length >= kMinSkip) return true;
  // Too close to what ends it: look again once that has happened.
  if (events != kNoDeadline && events - done_ < kProbeInterval) probe_at_ = events;
  return false;
}

void UnicornCpu::apply_skip() {
  skip_pending_ = false;
  std::uint64_t n = skip_passes_ * plan_.length;
  if (skip_passes_ > 0) {
    WaitSkipper::State st = WaitSkipper::advance(plan_, skip_passes_);
    for (const auto& [r, v] : st.registers) set_reg(r, v);
    for (const auto& [a, v] : st.words) std::memcpy(memory_.data + (a - memory_.base), &v, 4);
    if (st.set_flags) set_cpsr((cpsr() & ~arm::kFlagsMask) | st.flags);
  }
  done_ += n;
  skipped_ += n;
  if (skip_listener_) skip_listener_(pc_, skip_passes_, plan_.length, plan_.registers);
  sync_to(done_);
  probe_at_ = done_;  // the wait may go on after what fired: look again at once
}

void UnicornCpu::set_skipping(bool on) {
  skipping_ = on;
  probe_at_ = done_;
}

}  // namespace sim
