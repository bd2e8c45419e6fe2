#pragma once
// Virtual time as an instruction count. The engine reports each translated
// block before it runs; the instructions of the block before are then done.
// Time is the count times the instruction length, from a base that moves
// when the length changes (MCLK, the cycle model) or time passes without
// instructions (sleep). The deadline is the count at which the host must
// look (the next event, the end of the run, a step's end, a probe); another
// thread may bring it forward to now with a stop request.
#include <atomic>
#include <cstdint>

#include "core/state.h"
#include "core/time.h"

namespace sim {

class InstructionClock {
 public:
  static constexpr std::uint64_t kNoDeadline = ~0ull;

  // The block at `pc` of `length` instructions is about to run; true when the
  // count has reached the deadline. Run for every block (some 200 million a
  // second on drawing code): one load of a count, three stores, the compare.
  bool enter_block(std::uint32_t pc, std::uint32_t length) {
    const std::uint64_t start = end_;
    start_ = start;
    end_ = start + length;
    pc_ = pc;
    return start >= deadline_.load(std::memory_order_relaxed);
  }
  // The count and the time base; a block running when it was taken is not
  // running once it is read back.
  void state(StateIo& io) {
    io(start_, instr_time_, base_time_, base_count_);
    if (io.loading()) end_ = start_;
  }
  // Instructions completed before the running block.
  std::uint64_t done() const { return start_; }
  std::uint32_t block_pc() const { return pc_; }
  std::uint32_t block_length() const { return static_cast<std::uint32_t>(end_ - start_); }
  // The running block stopped before its instruction `index`: what ran of it is done.
  void stop_in_block(std::uint32_t index) {
    if (index < end_ - start_) end_ = start_ + index;
    start_ = end_;
  }
  // The running block ran whole, or (leave_block) none of it will.
  void end_block() { start_ = end_; }
  void leave_block() { end_ = start_; }
  // Instructions accounted for without running them (outside a block).
  void add(std::uint64_t n) {
    start_ += n;
    end_ = start_;
  }

  Time instruction_time() const { return instr_time_; }
  // From `count` on, each instruction lasts `t`.
  void set_instruction_time(std::uint64_t count, Time t) {
    rebase(count, time_at(count));
    instr_time_ = t;
  }
  // Count `count` is at time `at` (time passed without instructions).
  void rebase(std::uint64_t count, Time at) {
    base_count_ = count;
    base_time_ = at;
  }
  Time time_at(std::uint64_t count) const { return base_time_ + (count - base_count_) * instr_time_; }
  // The first count at or after time `t`; kNoDeadline for kNever.
  std::uint64_t count_at(Time t) const {
    if (t == kNever) return kNoDeadline;
    if (t <= base_time_) return base_count_;
    return base_count_ + (t - base_time_ + instr_time_ - 1) / instr_time_;
  }

  std::uint64_t deadline() const { return deadline_.load(std::memory_order_relaxed); }
  // The host looks at the next block.
  void attention() { deadline_.store(0, std::memory_order_relaxed); }
  // Sets the deadline, unless a stop request is pending: that one stays.
  // After every access that reaches a model: inline.
  void set_deadline(std::uint64_t count) {
    // A request from another thread may have come meanwhile: never undo it.
    std::uint64_t seen = deadline_.load(std::memory_order_relaxed);
    while (!deadline_.compare_exchange_weak(seen, count, std::memory_order_relaxed)) {
      if (seen == 0 && stop_requested()) return;
    }
    if (stop_requested()) attention();
  }
  // From any thread: the host looks at the next block, and take_stop_request() says so.
  void request_stop() {
    stop_requested_.store(true, std::memory_order_relaxed);
    attention();
  }
  bool stop_requested() const { return stop_requested_.load(std::memory_order_relaxed); }
  bool take_stop_request() { return stop_requested_.exchange(false, std::memory_order_relaxed); }

 private:
  // The running block: its first instruction's count, the count after it,
  // its address. Apart, so that the compiler makes plain stores of them.
  std::uint64_t start_ = 0;
  std::atomic<std::uint64_t> deadline_{0};
  std::uint64_t end_ = 0;
  std::uint32_t pc_ = 0;
  std::atomic<bool> stop_requested_{false};
  Time instr_time_ = 0, base_time_ = 0;
  std::uint64_t base_count_ = 0;
};

}  // namespace sim
