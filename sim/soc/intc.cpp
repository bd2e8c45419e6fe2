#include "soc/intc.h"

namespace sim::soc {

namespace {
constexpr std::uint32_t kSourceBits = (1u << Intc::kSources) - 1;
constexpr std::uint32_t kResetPslv = 0x1b1b1b1b, kResetPmst = 0x1f1b;
}  // namespace

Intc::Intc(Context& ctx) : Device(ctx, "intc", kBase, 0x40) {
  auto priorities = [this](const char* reg, std::uint32_t reset) {
    return [this, reg, reset](std::uint32_t v) {
      // Only the reset arbitration is modelled: EINT0 (bit 25) first down to ADC (bit 0).
      if (v != reset) unmodelled(std::string(reg) + " = " + hex(v) + ": only the reset priority order is modelled");
    };
  };
  define({
      {"INTCON", 0x00, 0x7, RW, {}, [this](std::uint32_t) { update(); }},
      {"INTPND", 0x04, 0x0, RO, [this] { return intpnd_; }, {}, until_event},
      {"INTMOD", 0x08, 0x0, RW, {}, [this](std::uint32_t) { update(); }},
      {"INTMSK", 0x0c, 0x07ffffff, RW, {}, [this](std::uint32_t) { update(); }},
      {"I_PSLV", 0x10, kResetPslv, RW, {}, priorities("I_PSLV", kResetPslv)},
      {"I_PMST", 0x14, kResetPmst, RW, {}, priorities("I_PMST", kResetPmst)},
      {"I_CSLV", 0x18, kResetPslv, RO},
      {"I_CMST", 0x1c, 0x1b, RO},
      {"I_ISPR", 0x20, 0x0, RO, [this] { return ispr_; }, {}, until_event},
      {"I_ISPC", 0x24, 0x0, WO, {}, [this](std::uint32_t v) { acknowledge(v, false); }},
      {"F_ISPR", 0x38, 0x0, RO, [this] { return fispr_; }, {}, until_event},
      {"F_ISPC", 0x3c, 0x0, WO, {}, [this](std::uint32_t v) { acknowledge(v, true); }},
  });
  for (int n = 0; n < kSources; ++n)
    sources_[static_cast<std::size_t>(n)].on_change([this, n](bool high) {
      if (high) request(n);
    });
}

void Intc::request(int n) {
  intpnd_ |= 1u << n;
  update();
}

void Intc::acknowledge(std::uint32_t bits, bool fiq) {
  std::uint32_t mode = latch(kIntmod);
  bits &= kSourceBits & (fiq ? mode : ~mode);
  intpnd_ &= ~bits;
  (fiq ? fispr_ : ispr_) &= ~bits;
  // A request still held high (a level source) is pending again at once.
  for (int n = 0; n < kSources; ++n)
    if ((bits >> n & 1) && sources_[static_cast<std::size_t>(n)].level()) intpnd_ |= 1u << n;
  update();
}

std::optional<int> Intc::take_irq() {
  std::uint32_t live = intpnd_ & ~latch(kIntmsk) & ~latch(kIntmod) & kSourceBits;
  if (live == 0 || (latch(kIntmsk) & kGlobalMask)) return std::nullopt;
  int n = 31 - __builtin_clz(live);
  ispr_ = 1u << n;
  return n;
}

void Intc::update() {
  std::uint32_t msk = latch(kIntmsk), mod = latch(kIntmod), con = latch(kIntcon);
  std::uint32_t live = (msk & kGlobalMask) ? 0 : intpnd_ & ~msk & kSourceBits;
  irq_.set(!(con & kIrqDisable) && (live & ~mod) != 0);
  fiq_.set(!(con & kFiqDisable) && (live & mod) != 0);
}

}  // namespace sim::soc
