/*
 * Models the down-counter without stepping it: one scheduled event, zero_, marks the moment WTCNT
 * reaches 0, and reads work the count out from the time elapsed. Changes of WTCON, WTCNT or MCLK
 * and the reload go through restart(), which moves that event; expire() handles it and either
 * reloads or leaves the counter at 0.
 */
#include "soc/watchdog.h"

namespace sim::soc {

namespace {
constexpr std::uint32_t kResetWtcon = 0x8021, kResetCount = 0x8000;
constexpr Field kCount{"COUNT", 0, 16};  // WTDAT, WTCNT
}  // namespace

void Watchdog::state(StateIo& io) {
  io(zero_, counter_);
}

Watchdog::Watchdog(Context& ctx, Line& irq, Line& reset_out)
    : Device(ctx, "watchdog", kBase, 0xc), irq_(irq), reset_out_(reset_out), zero_(ctx.sched, [this] { expire(); }) {
  // WTDAT has no write handler: expire() reads its latch, so a new reload value waits for the next
  // expiry.
  define({
      {.name = "WTCON",
       .offset = kWtcon,
       .reset = kResetWtcon,
       .fields = {kResetEnable, kIrqEnable, kDivide, kEnable, kPrescaler},
       .write =
           [this](std::uint32_t) {
             // Only a change of rate or of enable disturbs the tick in progress.
             if (cycles_per_tick() != counter_.clock().cycles() || counting() != zero_.pending()) restart(count());
           }},
      {.name = "WTDAT", .offset = kWtdat, .reset = kResetCount, .fields = {kCount}},
      {.name = "WTCNT",
       .offset = kWtcnt,
       .reset = kResetCount,
       .fields = {kCount},
       .read = [this] { return count(); },
       .write = [this](std::uint32_t v) { restart(kCount.get(v)); },
       .holds = [this] { return next_tick(); }},
  });
  ctx.mclk.on_change([this](std::uint64_t) { restart(count()); });
  restart(kResetCount);
}

// With WTCON at 0x8021 the prescaler is 128 and the divide field 0: 129 * 16 = 2064 MCLK cycles a
// tick.
std::uint64_t Watchdog::cycles_per_tick() const {
  std::uint32_t con = latch(kWtcon);
  return (kPrescaler.get(con) + 1) * (16u << kDivide.get(con));
}

Time Watchdog::tick() const { return cycles_to_time(cycles_per_tick(), ctx_.mclk.hz()); }

std::uint32_t Watchdog::count() const { return zero_.pending() ? counter_.value(now()) : counter_.loaded(); }

Time Watchdog::next_tick() const { return zero_.pending() ? counter_.next_step(now()) : kNever; }

void Watchdog::restart(std::uint32_t count) {
  // The tick in progress is dropped: the next one comes a full tick from now.
  counter_.load(now(), ctx_.mclk.hz(), cycles_per_tick(), count);
  latch(kWtcnt) = count;
  // Cancelled before the check, so that a disabled watchdog has no expiry left over.
  zero_.cancel();
  if (!counting()) return;
  // A count of 0 is reached again at the next tick.
  zero_.schedule_at(counter_.after(count == 0 ? 1 : count));
}

void Watchdog::expire() {
  std::uint32_t con = latch(kWtcon);
  if (kIrqEnable.test(con)) irq_.pulse();
  if (kResetEnable.test(con)) {
    event("watchdog reset: WTCNT reached 0 with WTCON reset enabled (" + hex(con) + ")");
    // The raised line makes counting() false, so a later restart() schedules nothing.
    reset_out_.raise();
    counter_.reload(0);
    latch(kWtcnt) = 0;
    return;
  }
  std::uint32_t reload = latch(kWtdat);
  if (reload == 0) {
    guest_error("WTDAT is 0: the watchdog would expire at every tick; it stops at 0 instead");
    // counting() stays true with zero_ idle, so the next WTCON write that leaves the enable set
    // starts the count again.
    counter_.reload(0);
    latch(kWtcnt) = 0;
    return;
  }
  restart(reload);
}

}  // namespace sim::soc
