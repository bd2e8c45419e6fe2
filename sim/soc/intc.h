#pragma once
// Interrupt controller: 26 request lines latch into INTPND; IRQ is asserted
// while an unmasked IRQ-mode request is pending. In vectored mode the core's
// entry picks the source of highest priority and marks it in I_ISPR.
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "core/device.h"
#include "core/signals.h"

namespace sim::soc {

class Intc : public Device {
 public:
  static constexpr std::uint32_t kBase = 0x01e00000;
  static constexpr int kSources = 26;
  static constexpr std::uint32_t kGlobalMask = 1u << 26;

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
  static constexpr std::uint32_t kIntcon = 0x00, kIntmsk = 0x0c, kIntmod = 0x08;
  static constexpr std::uint32_t kFiqDisable = 1u << 0, kIrqDisable = 1u << 1, kNonVectored = 1u << 2;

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
