#pragma once
// Counters derived from MCLK that are computed when read, never ticked. A
// tick clock counts ticks of a whole number of MCLK cycles from an anchor, at
// the MCLK rate of the anchor (a change of rate takes a new anchor); a down-
// counter on it loads a count and steps down once a tick until it reaches 0.
#include <cstdint>

#include "core/state.h"
#include "core/time.h"

namespace sim {

class TickClock {
 public:
  // Tick 1 ends `cycles` MCLK cycles at `hz` after `at`.
  void anchor(Time at, std::uint64_t hz, std::uint64_t cycles) {
    at_ = at;
    hz_ = hz;
    cycles_ = cycles;
    offset_ = 0;
  }
  // Counts on as if anchored at the end of tick `ticks`: at its exact cycle,
  // so that periods do not drift.
  void skip(std::uint64_t ticks) { offset_ += ticks * cycles_; }

  void state(StateIo& io) { io(at_, hz_, cycles_, offset_); }

  Time anchored_at() const { return at_; }
  std::uint64_t hz() const { return hz_; }
  std::uint64_t cycles() const { return cycles_; }
  // One tick, rounded down.
  Time period() const { return cycles_to_time(cycles_, hz_); }

  // Whole ticks passed at `t` (not before the anchor; the clock must have cycles).
  std::uint64_t ticks(Time t) const { return (time_to_cycles(t - at_, hz_) - offset_) / cycles_; }
  // The first instant at which `k` ticks have passed.
  Time after(std::uint64_t k) const { return at_ + cycles_to_time_ceil(offset_ + k * cycles_, hz_); }
  // The instant of the end of tick `k`, rounded down.
  Time edge(std::uint64_t k) const { return at_ + cycles_to_time(offset_ + k * cycles_, hz_); }

 private:
  Time at_ = 0;
  std::uint64_t hz_ = 0, cycles_ = 0, offset_ = 0;
};

class DownCounter {
 public:
  // Counts down from `count`, a step at the end of each tick of `cycles` MCLK cycles at `hz` from `at`.
  void load(Time at, std::uint64_t hz, std::uint64_t cycles, std::uint32_t count) {
    clock_.anchor(at, hz, cycles);
    count_ = count;
  }
  // Counts down from `count` again from the tick at which the count reached
  // 0 (a count of 0: it stays there).
  void reload(std::uint32_t count) {
    clock_.skip(count_);
    count_ = count;
  }

  void state(StateIo& io) { io(clock_, count_); }

  // The count as loaded.
  std::uint32_t loaded() const { return count_; }
  const TickClock& clock() const { return clock_; }
  // The count at `t`: 0 once it has run out.
  std::uint32_t value(Time t) const {
    std::uint64_t k = clock_.ticks(t);
    return k >= count_ ? 0 : count_ - static_cast<std::uint32_t>(k);
  }
  // When the count next moves after `t`.
  Time next_step(Time t) const { return clock_.after(clock_.ticks(t) + 1); }
  // When `ticks` steps have been taken since the load.
  Time after(std::uint64_t ticks) const { return clock_.after(ticks); }

 private:
  TickClock clock_;
  std::uint32_t count_ = 0;
};

}  // namespace sim
