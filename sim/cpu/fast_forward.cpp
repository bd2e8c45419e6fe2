#include "cpu/fast_forward.h"

#include <algorithm>
#include <cstring>

#include "cpu/cpu.h"

namespace sim {

namespace {

// The analyser's view of memory: SDRAM through the host buffer, registers
// through the models' reads without effect.
class BoardMemory final : public WaitSkipper::Memory {
 public:
  BoardMemory(const Bus::Ram& memory, const Bus& bus) : memory_(memory), bus_(bus) {}
  const std::uint8_t* sdram(std::uint32_t addr, unsigned width) const override { return memory_.at(addr, width); }
  std::optional<Device::Peek> peek(std::uint32_t addr, unsigned width) const override {
    return bus_.peek(addr, width);
  }

 private:
  const Bus::Ram& memory_;
  const Bus& bus_;
};

}  // namespace

bool WaitFastForward::plan(std::uint32_t pc, std::uint64_t count, Time events_at, const InstructionClock& clock,
                           const arm::RegisterFile& core, const Bus::Ram& memory, const Bus& bus) {
  if (returning_ && pc != return_to_ && count - return_from_ < kProbeInterval) {
    // Still in what ended the skip (an interrupt handler): only its head is worth a look.
    probe_at_ = count + return_step_;
    return_step_ *= 2;
    return false;
  }
  bool at_head = returning_ && pc == return_to_;
  returning_ = false;
  BoardMemory mem(memory, bus);
  if (plan_here(pc, count, events_at, clock, core, mem)) {
    planned_pc_ = pc;
    planned_at_ = count;
    return true;
  }
  if (at_head) {
    // Back at the wait, but what ends it is too close (an interrupt about to
    // come): be back at its head after that too.
    returning_ = true;
    return_from_ = count;
    return_step_ = kFirstReturnStep;
  }
  return false;
}

bool WaitFastForward::no_wait(std::uint32_t pc, std::uint64_t count, const WaitSkipper::Memory& mem) {
  auto retry = retry_at_.find(pc);
  if (retry == retry_at_.end()) return false;
  const Retry& r = retry->second;
  if (r.failures < kGiveUpAfter) return count < r.at;  // the next analysis reads the code anew
  if (r.code.same(mem)) return true;
  retry_at_.erase(retry);  // other code now: a fresh look
  return false;
}

void WaitFastForward::failed(std::uint32_t pc, std::uint64_t count) {
  if (retry_at_.size() >= kMaxRetries && !retry_at_.count(pc)) retry_at_.clear();  // a program of very many loops
  Retry& r = retry_at_[pc];
  r.backoff = r.backoff ? 2 * r.backoff : kFirstBackoff;
  r.at = count + r.backoff;
  if (++r.failures == kGiveUpAfter) r.code = WaitSkipper::Code::of(skipper_.code_read());
}

bool WaitFastForward::plan_here(std::uint32_t pc, std::uint64_t count, Time events_at, const InstructionClock& clock,
                                const arm::RegisterFile& core, const WaitSkipper::Memory& mem) {
  // Away from waits, look less often: a wait found late has cost at most a share of what ran before it.
  std::uint64_t away = (count - wait_seen_at_) / kLateShare;
  probe_at_ = count + std::clamp(away, kProbeInterval, kMaxProbeInterval);
  if (no_wait(pc, count, mem)) return false;
  // No skip worth making fits before the next event or the end of the run
  // (a host polling in short slices): spare the analysis.
  std::uint64_t events = clock.count_at(events_at);
  if (events != InstructionClock::kNoDeadline && events < count + kMinSkip) {
    probe_at_ = events;
    return false;
  }
  if (!skipper_.analyse(pc, core, mem, plan_)) {
    failed(pc, count);
    return false;
  }
  retry_at_.erase(pc);
  wait_seen_at_ = count;
  const std::uint64_t length = plan_.length;
  std::uint64_t passes = plan_.passes_left;
  if (events != InstructionClock::kNoDeadline) passes = std::min(passes, (events - count) / length);
  if (plan_.reads_registers && plan_.holds != kNever) {
    // Every read of the skipped passes comes before the register changes.
    std::uint64_t changes = clock.count_at(plan_.holds);
    std::uint64_t first_read = count + plan_.last_read;
    passes = changes <= first_read ? 0 : std::min(passes, (changes - first_read - 1) / length + 1);
  }
  if (passes == WaitSkipper::kUnlimited) passes = 0;  // nothing would ever end it: leave it to run
  passes_ = passes;
  if (passes * length >= kMinSkip) return true;
  // Too close to what ends it: look again once that has happened.
  if (events != InstructionClock::kNoDeadline && events - count < kProbeInterval) probe_at_ = events;
  else probe_at_ = count + kProbeInterval;
  return false;
}

WaitFastForward::Skipped WaitFastForward::apply(Cpu& core, const Bus::Ram& memory) {
  if (passes_ > 0) {
    WaitSkipper::State st = WaitSkipper::advance(plan_, passes_);
    for (const auto& [r, v] : st.registers) core.set_reg(r, v);
    for (const auto& [a, v] : st.words) std::memcpy(memory.data + (a - memory.base), &v, 4);
    if (st.set_flags) core.set_cpsr((core.cpsr() & ~arm::kFlagsMask) | st.flags);
  }
  // Whatever ends the skip, the core is back at the head once it is dealt with.
  returning_ = true;
  return_to_ = planned_pc_;
  return_from_ = planned_at_ + passes_ * plan_.length;
  return_step_ = kFirstReturnStep;
  return {passes_ * plan_.length, passes_, plan_.length, plan_.registers};
}

}  // namespace sim
