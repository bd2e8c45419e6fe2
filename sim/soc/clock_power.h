#pragma once
// Clock and power management: the PLL and slow-mode dividers that set MCLK,
// the per-block clock gates of CLKCON, and the IDLE request to the core.
// The board monitor hands over at the crystal rate: MCLK stays 8 MHz until
// the firmware writes PLLCON or CLKSLOW, and then follows them.
#include <array>
#include <cstdint>

#include "core/device.h"
#include "core/signals.h"

namespace sim::soc {

class ClockPower : public Device {
 public:
  static constexpr std::uint32_t kBase = 0x01d80000;
  static constexpr int kFirstGate = 3, kLastGate = 14;
  static constexpr std::uint64_t kRatedHz = 66'000'000;

  // PLLCON fields.
  static constexpr Field kMdiv{"MDIV", 12, 8}, kPdiv{"PDIV", 4, 6}, kSdiv{"SDIV", 0, 2};
  // CLKCON fields; bits 3..14 are the clock gates.
  static constexpr Field kStop{"STOP", 0}, kSlowIdle{"SL_IDLE", 1}, kIdle{"IDLE", 2};
  // CLKSLOW fields.
  static constexpr Field kSlowVal{"SLOW_VAL", 0, 4}, kSlowBit{"SLOW_BIT", 4}, kPllOff{"PLL_OFF", 5};
  static constexpr Field kLockCount{"LTIME", 0, 12};  // LOCKTIME

  ClockPower(Context& ctx, Line& idle_request);

  // High while the clock of the block at CLKCON bit `bit` (3..14) runs.
  // Not const: a model subscribes to it with on_change.
  Line& gate(int bit);
  // The core has left IDLE (an interrupt arrived).
  void wake();

  // Fpllo of a PLLCON value from the 8 MHz crystal.
  static std::uint64_t pll_hz(std::uint32_t pllcon);

 private:
  void state(StateIo& io) override;
  static constexpr std::uint32_t kPllcon = 0x0, kClkcon = 0x4, kClkslow = 0x8, kLocktime = 0xc;

  void write_clkcon(std::uint32_t v);
  void update_mclk();

  Line& idle_request_;
  std::array<Line, kLastGate - kFirstGate + 1> gates_;
  bool programmed_ = false;  // PLLCON or CLKSLOW written since reset
};

}  // namespace sim::soc
