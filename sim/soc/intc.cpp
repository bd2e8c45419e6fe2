/*
 * Latches rising edges of the source lines into one pending word and derives the IRQ and FIQ
 * outputs from it. An edge enters through request, the core picks a source with take_irq, and the
 * handler's write to an acknowledge register clears the bit. Changes to the pending word, masks,
 * modes or control bits all end in update, which keeps the outputs and listeners current.
 */
#include "soc/intc.h"

namespace sim::soc {

namespace {
// 26 ones, 0x03ffffff: this keeps INTMSK's global bit 26 out of the source arithmetic.
constexpr std::uint32_t kSourceBits = (1u << Intc::kSources) - 1;
constexpr std::uint32_t kResetPslv = 0x1b1b1b1b, kResetPmst = 0x1f1b;

// One field a source, named as the source.
std::vector<Field> source_fields() {
  std::vector<Field> f;
  for (int n = 0; n < Intc::kSources; ++n) f.push_back({irq::kSourceNames[n], static_cast<unsigned>(n)});
  return f;
}
}  // namespace

void Intc::state(StateIo& io) {
  io(sources_, irq_, fiq_, intpnd_, ispr_, fispr_, told_);
}

Intc::Intc(Context& ctx) : Device(ctx, "intc", kBase, 0x40) {
  auto priorities = [this](const char* reg, std::uint32_t reset) {
    return [this, reg, reset](std::uint32_t v) {
      // Only the reset arbitration is modelled: EINT0 (bit 25) first down to ADC (bit 0).
      if (v != reset) unmodelled(std::string(reg) + " = " + hex(v) + ": only the reset priority order is modelled");
    };
  };
  auto update_on_write = [this](std::uint32_t) { update(); };
  const std::vector<Field> sources = source_fields();
  std::vector<Field> masks = sources;
  masks.push_back(kGlobal);
  // The controller's own bits of each source, and where a handler acknowledges them.
  auto shows = [&](const char* name, std::uint32_t offset, const std::uint32_t& bits) {
    return Register{.name = name,
                    .offset = offset,
                    .access = RO,
                    .fields = sources,
                    .read = [&bits] { return bits; },
                    .holds = until_event};
  };
  auto acknowledges = [&](const char* name, std::uint32_t offset, bool fiq) {
    return Register{.name = name,
                    .offset = offset,
                    .access = WO,
                    .writable = kWholeWord,
                    .fields = sources,
                    .write = [this, fiq](std::uint32_t v) { acknowledge(v, fiq); }};
  };
  // Out of reset INTMSK masks the 26 sources and sets the global bit, and INTCON disables both
  // outputs.
  define({
      {.name = "INTCON",
       .offset = 0x00,
       .reset = 0x7,
       .writable = kWholeWord,
       .fields = {kFiqDisable, kIrqDisable, kNonVectored},
       .write = update_on_write},
      shows("INTPND", 0x04, intpnd_),
      {.name = "INTMOD", .offset = 0x08, .writable = kWholeWord, .fields = sources, .write = update_on_write},
      {.name = "INTMSK",
       .offset = 0x0c,
       .reset = 0x07ffffff,
       .writable = kWholeWord,
       .fields = masks,
       .write = update_on_write},
      {.name = "I_PSLV", .offset = 0x10, .reset = kResetPslv, .write = priorities("I_PSLV", kResetPslv)},
      {.name = "I_PMST", .offset = 0x14, .reset = kResetPmst, .write = priorities("I_PMST", kResetPmst)},
      {.name = "I_CSLV", .offset = 0x18, .reset = kResetPslv, .access = RO},
      {.name = "I_CMST", .offset = 0x1c, .reset = 0x1b, .access = RO},
      shows("I_ISPR", 0x20, ispr_),
      acknowledges("I_ISPC", 0x24, false),
      shows("F_ISPR", 0x38, fispr_),
      acknowledges("F_ISPC", 0x3c, true),
  });
  for (int n = 0; n < kSources; ++n)
    sources_[static_cast<std::size_t>(n)].on_change([this, n](bool high) {
      // Falling edges are ignored: a source that drops its line leaves its request pending until
      // it is acknowledged.
      if (high) request(n);
    });
}

// The bit is latched even while masked, and the request takes effect once unmasked, since an
// INTMSK write also runs update.
void Intc::request(int n) {
  intpnd_ |= 1u << n;
  update();
}

void Intc::acknowledge(std::uint32_t bits, bool fiq) {
  std::uint32_t mode = latch(kIntmod);
  // Each acknowledge register clears only sources of its own mode: with INTMOD bit 3 set, writing
  // 0x9 to I_ISPC clears bit 0 and leaves bit 3.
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
  if (live == 0 || (latch(kIntmsk) & kGlobal)) return std::nullopt;
  // The highest set bit wins: bits 13 and 3 give 0x2008, with 18 leading zeros, so n = 13. The
  // zero test above is needed because __builtin_clz is undefined for 0. The INTPND bit stays set
  // until acknowledged.
  int n = 31 - __builtin_clz(live);
  ispr_ = 1u << n;
  return n;
}

void Intc::update() {
  // Mask and mode writes also come here, so listeners are called only when INTPND differs from
  // what they last heard.
  if (intpnd_ != told_)
    for (auto& f : pending_listeners_) f(told_ = intpnd_);
  std::uint32_t msk = latch(kIntmsk), mod = latch(kIntmod), con = latch(kIntcon);
  std::uint32_t live = (msk & kGlobal) ? 0 : intpnd_ & ~msk & kSourceBits;
  irq_.set(!(con & kIrqDisable) && (live & ~mod) != 0);
  fiq_.set(!(con & kFiqDisable) && (live & mod) != 0);
}

}  // namespace sim::soc
