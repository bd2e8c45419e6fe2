#include "soc/watchdog.h"

namespace sim::soc {

namespace {
constexpr std::uint32_t kResetWtcon = 0x8021, kResetCount = 0x8000;
}  // namespace

Watchdog::Watchdog(Context& ctx, Line& irq, Line& reset_out)
    : Device(ctx, "watchdog", kBase, 0xc), irq_(irq), reset_out_(reset_out), zero_(ctx.sched, [this] { expire(); }) {
  define({
      {"WTCON", kWtcon, kResetWtcon, RW, {},
       [this](std::uint32_t v) {
         std::uint32_t now_count = count();
         latch(kWtcon) = v & 0xff3d;
         // Only a change of rate or of enable disturbs the tick in progress.
         if (cycles_per_tick() != anchor_cycles_ || counting() != zero_.pending()) restart(now_count);
       }},
      {"WTDAT", kWtdat, kResetCount, RW, {}, [this](std::uint32_t v) { latch(kWtdat) = v & 0xffff; }},
      {"WTCNT", kWtcnt, kResetCount, RW, [this] { return count(); },
       [this](std::uint32_t v) { restart(v & 0xffff); }, [this] { return next_tick(); }},
  });
  ctx.mclk.on_change([this](std::uint64_t) { restart(count()); });
  restart(kResetCount);
}

std::uint64_t Watchdog::cycles_per_tick() const {
  std::uint32_t con = latch(kWtcon);
  return ((con >> kPrescalerShift & 0xff) + 1) * (16u << (con >> kDivShift & 3));
}

Time Watchdog::tick() const { return cycles_to_time(cycles_per_tick(), ctx_.mclk.hz()); }

std::uint32_t Watchdog::count() const {
  if (!zero_.pending()) return count_;
  std::uint64_t ticks = time_to_cycles(now() - anchor_, anchor_hz_) / anchor_cycles_;
  return ticks >= count_ ? 0 : count_ - static_cast<std::uint32_t>(ticks);
}

Time Watchdog::next_tick() const {
  if (!zero_.pending()) return kNever;
  std::uint64_t ticks = time_to_cycles(now() - anchor_, anchor_hz_) / anchor_cycles_;
  return anchor_ + cycles_to_time_ceil((ticks + 1) * anchor_cycles_, anchor_hz_);
}

void Watchdog::restart(std::uint32_t count) {
  // The tick in progress is dropped: the next one comes a full tick from now.
  count_ = count;
  anchor_ = now();
  anchor_hz_ = ctx_.mclk.hz();
  anchor_cycles_ = cycles_per_tick();
  latch(kWtcnt) = count_;
  zero_.cancel();
  if (!counting()) return;
  // A count of 0 is reached again at the next tick.
  std::uint64_t ticks = count_ == 0 ? 1 : count_;
  zero_.schedule_at(anchor_ + cycles_to_time_ceil(ticks * anchor_cycles_, anchor_hz_));
}

void Watchdog::expire() {
  std::uint32_t con = latch(kWtcon);
  if (con & kIrqEnable) irq_.pulse();
  if (con & kResetEnable) {
    event("watchdog reset: WTCNT reached 0 with WTCON reset enabled (" + hex(con) + ")");
    reset_out_.raise();
    count_ = 0;
    latch(kWtcnt) = 0;
    return;
  }
  std::uint32_t reload = latch(kWtdat);
  if (reload == 0) {
    guest_error("WTDAT is 0: the watchdog would expire at every tick; it stops at 0 instead");
    count_ = 0;
    latch(kWtcnt) = 0;
    return;
  }
  restart(reload);
}

}  // namespace sim::soc
