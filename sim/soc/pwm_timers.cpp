#include "soc/pwm_timers.h"

namespace sim::soc {

namespace {
constexpr std::uint32_t kCountMask = 0xffff;
constexpr unsigned kMuxExternal = 4;  // TCLK for timer 4, EXTCLK for timer 5
constexpr unsigned kDmaShift = 24;

// Bit of TCON where timer n's field starts.
unsigned tcon_shift(int n) { return n == 0 ? 0 : 4 * static_cast<unsigned>(n) + 4; }
}  // namespace

PwmTimers::Timer PwmTimers::make_timer(int n) { return Timer(ctx_.sched, [this, n] { expire(n); }); }

PwmTimers::PwmTimers(Context& ctx, std::array<Line*, kTimers> irq)
    : Device(ctx, "timers", kBase, 0x50),
      irq_(irq),
      timers_{make_timer(0), make_timer(1), make_timer(2), make_timer(3), make_timer(4), make_timer(5)} {
  std::vector<Register> regs{
      {"TCFG0", kTcfg0, 0, RW, {}, [this](std::uint32_t) { write_tcfg(); }},
      {"TCFG1", kTcfg1, 0, RW, {},
       [this](std::uint32_t v) {
         latch(kTcfg1) = v & 0x0fffffff;
         write_tcfg();
       }},
      {"TCON", kTcon, 0, RW, {}, [this](std::uint32_t v) { write_tcon(v); }},
  };
  static const char* const kNames[kTimers][3] = {{"TCNTB0", "TCMPB0", "TCNTO0"}, {"TCNTB1", "TCMPB1", "TCNTO1"},
                                                 {"TCNTB2", "TCMPB2", "TCNTO2"}, {"TCNTB3", "TCMPB3", "TCNTO3"},
                                                 {"TCNTB4", "TCMPB4", "TCNTO4"}, {"TCNTB5", nullptr, "TCNTO5"}};
  for (int n = 0; n < kTimers; ++n) {
    const char* const* names = kNames[n];
    regs.push_back({names[0], tcntb(n), 0, RW, {}, [this, n](std::uint32_t v) { latch(tcntb(n)) = v & kCountMask; }});
    if (names[1])
      regs.push_back({names[1], tcmpb(n), 0, RW, {}, [this, n](std::uint32_t v) { latch(tcmpb(n)) = v & kCountMask; }});
    regs.push_back({names[2], tcnto(n), 0, RO, [this, n] { return count(n); }, {}, [this, n] { return next_tick(n); }});
  }
  define(std::move(regs));
  ctx.mclk.on_change([this](std::uint64_t) {
    for (int n = 0; n < kTimers; ++n)
      if (counting(n)) run_from(n, count(n));
  });
}

PwmTimers::Control PwmTimers::control(std::uint32_t tcon, int n) {
  std::uint32_t f = tcon >> tcon_shift(n);
  // Timer 5 has no inverter: its auto-reload bit is the third of its field.
  return {(f & 1) != 0, (f & 2) != 0, (f & (n == 5 ? 4u : 8u)) != 0};
}

std::uint64_t PwmTimers::cycles_per_tick(int n) const {
  std::uint64_t prescaler = (latch(kTcfg0) >> (8 * (n / 2)) & 0xff) + 1;
  unsigned mux = latch(kTcfg1) >> (4 * n) & 0xf;
  if (mux > kMuxExternal || (mux == kMuxExternal && n >= 4)) return 0;
  return prescaler * (2u << mux);
}

Time PwmTimers::tick(int n) const {
  std::uint64_t c = cycles_per_tick(n);
  return c ? cycles_to_time(c, ctx_.mclk.hz()) : 0;
}

std::uint32_t PwmTimers::count(int n) const {
  const Timer& t = timer(n);
  return t.zero.pending() ? t.counter.value(now()) : t.counter.loaded();
}

Time PwmTimers::next_tick(int n) const {
  const Timer& t = timer(n);
  return t.zero.pending() ? t.counter.next_step(now()) : kNever;
}

void PwmTimers::run_from(int n, std::uint32_t count) {
  timer(n).counter.load(now(), ctx_.mclk.hz(), cycles_per_tick(n), count);
  arm(n);
}

void PwmTimers::arm(int n) {
  Timer& t = timer(n);
  t.zero.cancel();
  if (!t.started || t.counter.loaded() == 0 || t.counter.clock().cycles() == 0) return;
  t.zero.schedule_at(t.counter.after(t.counter.loaded()));
}

void PwmTimers::write_tcon(std::uint32_t v) {
  latch(kTcon) = v & 0x07ffff1f;
  for (int n = 0; n < kTimers; ++n) {
    Timer& t = timer(n);
    Control c = control(v, n);
    // A field left as it was must not disturb a timer that is counting.
    if (!c.update && c.start == t.started) continue;
    // The compare value loaded alongside only shapes TOUT, which is not modelled.
    std::uint32_t begin = c.update ? latch(tcntb(n)) : count(n);
    t.started = c.start;
    if (c.start && begin == 0 && !c.update)
      guest_error("timer " + std::to_string(n) + " started at count 0: it stays at 0");
    else if (c.start && begin == 0)
      guest_error("timer " + std::to_string(n) + " loaded with TCNTB 0 and started: it stays at 0 (no interrupts)");
    else if (c.start && cycles_per_tick(n) == 0)
      unmodelled("timer " + std::to_string(n) + " started on an external or reserved clock (TCFG1): it does not count");
    run_from(n, begin);
  }
}

void PwmTimers::write_tcfg() {
  std::uint32_t cfg1 = latch(kTcfg1), changed = cfg1 ^ tcfg1_;
  tcfg1_ = cfg1;
  for (int n = 0; n < kTimers; ++n) {
    unsigned mux = cfg1 >> (4 * n) & 0xf;
    bool mux_changed = (changed >> (4 * n) & 0xf) != 0;
    if (mux_changed && mux > kMuxExternal)
      guest_error("TCFG1 divider " + std::to_string(mux) + " of timer " + std::to_string(n) + " is reserved");
    else if (mux_changed && mux == kMuxExternal && n >= 4)
      unmodelled(std::string("TCFG1 selects ") + (n == 4 ? "TCLK" : "EXTCLK") + " for timer " + std::to_string(n) +
             ": external clocks are not modelled");
    // A new rate applies from the current count; the tick in progress restarts.
    if (timer(n).started && cycles_per_tick(n) != timer(n).counter.clock().cycles()) run_from(n, count(n));
  }
  unsigned dma = cfg1 >> kDmaShift & 0xf;
  if (dma && (changed >> kDmaShift & 0xf))
    unmodelled("TCFG1 DMA mode " + std::to_string(dma) +
           ": timer DMA requests are not modelled (that timer's interrupt is withheld)");
}

void PwmTimers::expire(int n) {
  // The count is settled before the request, so that a handler reading TCNTO sees the new one.
  if (control(latch(kTcon), n).reload) {
    std::uint32_t reload = latch(tcntb(n));
    if (reload == 0) guest_error("timer " + std::to_string(n) + " auto-reloads TCNTB 0: it stops at 0");
    timer(n).counter.reload(reload);
    arm(n);
  } else {
    timer(n).counter.reload(0);  // it stays at 0
  }
  // In DMA mode the timer requests the DMA channel instead of its interrupt.
  unsigned dma = latch(kTcfg1) >> kDmaShift & 0xf;
  if (dma != static_cast<unsigned>(n) + 1) irq_[static_cast<std::size_t>(n)]->pulse();
}

}  // namespace sim::soc
