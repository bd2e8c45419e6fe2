#pragma once
// Six 16-bit PWM timers. Each counts down from the value a manual update or
// an auto-reload took from TCNTB, one step per tick of MCLK / (prescaler + 1)
// / divider, and requests its interrupt when the count reaches 0: a period
// is TCNTB ticks. With auto-reload it reloads and goes on; without, it stays
// at 0. TCNTO is computed from the time of the last load. The TOUT pins,
// dead zone and the external clocks are not modelled.
#include <array>
#include <cstdint>

#include "core/device.h"
#include "core/signals.h"
#include "core/tick_clock.h"

namespace sim::soc {

class PwmTimers : public Device {
 public:
  static constexpr std::uint32_t kBase = 0x01d50000;
  static constexpr int kTimers = 6;

  // irq[n] is the request line of timer n (INTPND bit 13 - n).
  PwmTimers(Context& ctx, std::array<Line*, kTimers> irq);

  // Live count of timer n, as TCNTOn reads it.
  std::uint32_t count(int n) const;
  Time next_tick(int n) const;  // when TCNTOn next moves
  bool counting(int n) const { return timers_[static_cast<std::size_t>(n)].zero.pending(); }
  // Length of one tick of timer n; 0 when it has no modelled clock.
  Time tick(int n) const;

 private:
  void state(StateIo& io) override;
  static constexpr std::uint32_t kTcfg0 = 0x00, kTcfg1 = 0x04, kTcon = 0x08;
  static constexpr std::uint32_t kTimerStride = 12;  // TCNTBn, TCMPBn, TCNTOn
  static std::uint32_t tcntb(int n) { return 0x0c + kTimerStride * static_cast<std::uint32_t>(n); }
  static std::uint32_t tcmpb(int n) { return tcntb(n) + 4; }
  static std::uint32_t tcnto(int n) { return n == 5 ? 0x4c : tcntb(n) + 8; }

  struct Timer {
    explicit Timer(Scheduler& s, std::function<void()> f) : zero(s, std::move(f)) {}
    Event zero;            // pending while it counts towards 0
    bool started = false;  // TCON start bit
    DownCounter counter;
  };
  struct Control {
    bool start, update, reload;
  };
  static Control control(std::uint32_t tcon, int n);

  Timer& timer(int n) { return timers_[static_cast<std::size_t>(n)]; }
  const Timer& timer(int n) const { return timers_[static_cast<std::size_t>(n)]; }
  // MCLK cycles per tick of timer n from TCFG0/TCFG1; 0 for a clock not modelled.
  std::uint64_t cycles_per_tick(int n) const;
  Timer make_timer(int n);
  void write_tcon(std::uint32_t v);
  void write_tcfg();
  // Counts on from `count`, from now, with the present clock.
  void run_from(int n, std::uint32_t count);
  // Arms the interrupt for when the count reaches 0.
  void arm(int n);
  void expire(int n);

  std::array<Line*, kTimers> irq_;
  std::array<Timer, kTimers> timers_;
  std::uint32_t tcfg1_ = 0;  // as last written, so that only changes are reported
};

}  // namespace sim::soc
