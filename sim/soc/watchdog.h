#pragma once
// Watchdog timer: a 16-bit down-counter at MCLK / (prescaler + 1) / divide.
// When it reaches 0 it requests INT_WDT and/or resets the chip, then reloads
// from WTDAT. The reset value of WTCON runs it with reset enabled, so an image
// that does not stop it is reset some 8 s after power-on at 8 MHz.
#include <cstdint>

#include "core/device.h"
#include "core/signals.h"
#include "core/tick_clock.h"

namespace sim::soc {

class Watchdog : public Device {
 public:
  static constexpr std::uint32_t kBase = 0x01d30000;

  // WTCON fields.
  static constexpr Field kResetEnable{"RESET", 0}, kIrqEnable{"INT", 2}, kDivide{"DIVIDE", 3, 2}, kEnable{"ENABLE", 5},
      kPrescaler{"PRESCALER", 8, 8};

  // reset_out goes high, and stays high, when the watchdog resets the chip.
  Watchdog(Context& ctx, Line& irq, Line& reset_out);

  std::uint32_t count() const;
  Time next_tick() const;  // when WTCNT next moves
  // Length of one watchdog tick with the present settings and MCLK.
  Time tick() const;

 private:
  void state(StateIo& io) override;
  static constexpr std::uint32_t kWtcon = 0x0, kWtdat = 0x4, kWtcnt = 0x8;

  std::uint64_t cycles_per_tick() const;
  bool counting() const { return kEnable.test(latch(kWtcon)) && !reset_out_.level(); }
  // Takes the count as it is now and counts on from here with the present settings.
  void restart(std::uint32_t count);
  void expire();

  Line& irq_;
  Line& reset_out_;
  Event zero_;  // pending while it counts
  DownCounter counter_;
};

}  // namespace sim::soc
