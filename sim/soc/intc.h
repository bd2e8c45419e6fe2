#pragma once
// Interrupt controller: 26 request lines latch into INTPND; IRQ is asserted
// while an unmasked IRQ-mode request is pending. In vectored mode the core's
// entry picks the source of highest priority and marks it in I_ISPR.
#include <array>
#include <functional>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "core/device.h"
#include "core/signals.h"

namespace sim::irq {

// The interrupt sources, by INTPND bit: the one list of them.
inline constexpr const char* kSourceNames[] = {
    "ADC",    "RTC",    "UTXD1",  "UTXD0",  "SIO",    "IIC",  "URXD1", "URXD0", "TIMER5",
    "TIMER4", "TIMER3", "TIMER2", "TIMER1", "TIMER0", "UERR01", "WDT", "BDMA1", "BDMA0",
    "ZDMA1",  "ZDMA0",  "TICK",   "EINT4567", "EINT3", "EINT2", "EINT1", "EINT0"};
inline constexpr int kSources = static_cast<int>(std::size(kSourceNames));

// INTPND bit of the source of that name; a name not in the list does not compile.
consteval int bit(std::string_view name) {
  for (int n = 0; n < kSources; ++n)
    if (name == kSourceNames[n]) return n;
  throw "no interrupt source of that name";
}

enum : int {
  kAdc = bit("ADC"), kRtc = bit("RTC"), kUtxd1 = bit("UTXD1"), kUtxd0 = bit("UTXD0"), kSio = bit("SIO"),
  kIic = bit("IIC"), kUrxd1 = bit("URXD1"), kUrxd0 = bit("URXD0"), kTimer5 = bit("TIMER5"), kTimer4 = bit("TIMER4"),
  kTimer3 = bit("TIMER3"), kTimer2 = bit("TIMER2"), kTimer1 = bit("TIMER1"), kTimer0 = bit("TIMER0"),
  kUerr01 = bit("UERR01"), kWdt = bit("WDT"), kBdma1 = bit("BDMA1"), kBdma0 = bit("BDMA0"), kZdma1 = bit("ZDMA1"),
  kZdma0 = bit("ZDMA0"), kTick = bit("TICK"), kEint4567 = bit("EINT4567"), kEint3 = bit("EINT3"),
  kEint2 = bit("EINT2"), kEint1 = bit("EINT1"), kEint0 = bit("EINT0"),
};

}  // namespace sim::irq

namespace sim::soc {

class Intc : public Device {
 public:
  static constexpr std::uint32_t kBase = 0x01e00000;
  static constexpr int kSources = irq::kSources;
  static constexpr Field kGlobal{"GLOBAL", 26};  // INTMSK: everything masked
  static constexpr std::uint32_t kGlobalMask = kGlobal;

  explicit Intc(Context& ctx);

  // Request line of source n (bit n of INTPND); a rising edge sets the bit,
  // and a line still high sets it again when it is acknowledged.
  Line& source(int n) { return sources_[static_cast<std::size_t>(n)]; }
  const Line& irq() const { return irq_; }
  const Line& fiq() const { return fiq_; }

  bool vectored() const { return (latch(kIntcon) & kNonVectored) == 0; }
  // Core entry: the source now served (its I_ISPR bit set), highest priority
  // first; nullopt when nothing is pending.
  std::optional<int> take_irq();
  std::uint32_t pending() const { return intpnd_; }
  // Called with INTPND whenever it changes.
  void on_pending(std::function<void(std::uint32_t)> f) { pending_listeners_.push_back(std::move(f)); }

 private:
  void state(StateIo& io) override;
  static constexpr std::uint32_t kIntcon = 0x00, kIntmsk = 0x0c, kIntmod = 0x08;
  // INTCON fields.
  static constexpr Field kFiqDisable{"FIQ_OFF", 0}, kIrqDisable{"IRQ_OFF", 1}, kNonVectored{"NONVECTORED", 2};

  void request(int n);
  void acknowledge(std::uint32_t bits, bool fiq);
  void update();

  std::array<Line, kSources> sources_;
  Line irq_, fiq_;
  std::uint32_t intpnd_ = 0;
  std::uint32_t ispr_ = 0, fispr_ = 0;
  std::vector<std::function<void(std::uint32_t)>> pending_listeners_;
  std::uint32_t told_ = 0;  // INTPND as the listeners last heard it
};

}  // namespace sim::soc
