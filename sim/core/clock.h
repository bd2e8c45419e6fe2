#pragma once
// MCLK as the clock and power block sets it. Models read the frequency when
// they compute a rate; listeners hear of changes (the CPU's cycle length).
#include <cstdint>
#include <functional>
#include <vector>

#include "core/state.h"
#include "core/time.h"

namespace sim {

class MasterClock {
 public:
  static constexpr std::uint64_t kCrystalHz = 8'000'000;

  std::uint64_t hz() const { return hz_; }
  void set_hz(std::uint64_t hz) {
    if (hz == hz_ || hz == 0) return;
    hz_ = hz;
    for (auto& f : listeners_) f(hz_);
  }
  // Restored as it was, unheard: the listeners' own state comes back with them.
  void state(StateIo& io) { io(hz_); }
  // Duration of n MCLK cycles at the current frequency.
  Time cycles(std::uint64_t n) const { return cycles_to_time(n, hz_); }
  void on_change(std::function<void(std::uint64_t)> f) { listeners_.push_back(std::move(f)); }

 private:
  std::uint64_t hz_ = kCrystalHz;
  std::vector<std::function<void(std::uint64_t)>> listeners_;
};

}  // namespace sim
