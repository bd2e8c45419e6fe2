#include "soc/pwm_timers.h"

namespace sim::soc {

namespace {
// TCFG0: one prescaler for each pair of timers.
constexpr Field kPrescaler[3] = {{"PRESCALER0", 0, 8}, {"PRESCALER1", 8, 8}, {"PRESCALER2", 16, 8}};
constexpr Field kDeadZoneLength{"DEADZONE", 24, 8};
// TCFG1: the divider of each timer, and which timer requests DMA instead of its interrupt.
constexpr Field kMux[PwmTimers::kTimers] = {{"MUX0", 0, 4},  {"MUX1", 4, 4},  {"MUX2", 8, 4},
                                            {"MUX3", 12, 4}, {"MUX4", 16, 4}, {"MUX5", 20, 4}};
constexpr Field kDmaMode{"DMA", 24, 4};
constexpr unsigned kMuxExternal = 4;  // TCLK for timer 4, EXTCLK for timer 5
// TCON: a field of each timer; timer 0 has the dead zone, timer 5 no inverter.
struct TconFields {
  Field start, update, invert, reload;
};
constexpr TconFields kTconOf[PwmTimers::kTimers] = {
    {{"START0", 0}, {"UPDATE0", 1}, {"INVERT0", 2}, {"RELOAD0", 3}},
    {{"START1", 8}, {"UPDATE1", 9}, {"INVERT1", 10}, {"RELOAD1", 11}},
    {{"START2", 12}, {"UPDATE2", 13}, {"INVERT2", 14}, {"RELOAD2", 15}},
    {{"START3", 16}, {"UPDATE3", 17}, {"INVERT3", 18}, {"RELOAD3", 19}},
    {{"START4", 20}, {"UPDATE4", 21}, {"INVERT4", 22}, {"RELOAD4", 23}},
    {{"START5", 24}, {"UPDATE5", 25}, {"", 0, 0}, {"RELOAD5", 26}},
};
constexpr Field kDeadZone{"DEADZONE0", 4};
// TCNTBn, TCMPBn, TCNTOn.
constexpr Field kCount{"COUNT", 0, 16};

std::vector<Field> tcon_fields() {
  std::vector<Field> f;
  for (const TconFields& t : kTconOf)
    for (const Field& x : {t.start, t.update, t.invert, t.reload})
      if (x.width) f.push_back(x);
  f.push_back(kDeadZone);
  return f;
}
}  // namespace

PwmTimers::Timer PwmTimers::make_timer(int n) { return Timer(ctx_.sched, [this, n] { expire(n); }); }

void PwmTimers::state(StateIo& io) {
  for (Timer& t : timers_) io(t.zero, t.started, t.counter);
  io(tcfg1_);
}

PwmTimers::PwmTimers(Context& ctx, std::array<Line*, kTimers> irq)
    : Device(ctx, "pwm_timers", kBase, 0x50),
      irq_(irq),
      timers_{make_timer(0), make_timer(1), make_timer(2), make_timer(3), make_timer(4), make_timer(5)} {
  std::vector<Field> tcon = tcon_fields();
  std::vector<Register> regs{
      {.name = "TCFG0",
       .offset = kTcfg0,
       .fields = {kPrescaler[0], kPrescaler[1], kPrescaler[2], kDeadZoneLength},
       .write = [this](std::uint32_t) { write_tcfg(); }},
      {.name = "TCFG1",
       .offset = kTcfg1,
       .fields = {kMux[0], kMux[1], kMux[2], kMux[3], kMux[4], kMux[5], kDmaMode},
       .write = [this](std::uint32_t) { write_tcfg(); }},
      {.name = "TCON", .offset = kTcon, .fields = tcon, .write = [this](std::uint32_t v) { write_tcon(v); }},
  };
  // Timers 0..4 each have a count buffer, a compare buffer and the observed
  // count, 12 bytes apart; timer 5 has no compare buffer.
  std::vector<Register> per_timer = repeat(kTimers, kTimerStride, [this](int n) {
    std::vector<Register> r{{.name = "TCNTB#", .offset = tcntb(0), .fields = {kCount}}};
    if (n < 5) r.push_back({.name = "TCMPB#", .offset = tcmpb(0), .fields = {kCount}});
    r.push_back({.name = "TCNTO#",
                 .offset = n < 5 ? tcnto(0) : tcmpb(0),
                 .access = RO,
                 .fields = {kCount},
                 .read = [this, n] { return count(n); },
                 .holds = [this, n] { return next_tick(n); }});
    return r;
  });
  regs.insert(regs.end(), per_timer.begin(), per_timer.end());
  define(std::move(regs));
  ctx.mclk.on_change([this](std::uint64_t) {
    for (int n = 0; n < kTimers; ++n)
      if (counting(n)) run_from(n, count(n));
  });
}

PwmTimers::Control PwmTimers::control(std::uint32_t tcon, int n) {
  const TconFields& f = kTconOf[n];
  return {f.start.test(tcon), f.update.test(tcon), f.reload.test(tcon)};
}

std::uint64_t PwmTimers::cycles_per_tick(int n) const {
  std::uint64_t prescaler = kPrescaler[n / 2].get(latch(kTcfg0)) + 1;
  unsigned mux = kMux[n].get(latch(kTcfg1));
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
    unsigned mux = kMux[n].get(cfg1);
    bool mux_changed = kMux[n].test(changed);
    if (mux_changed && mux > kMuxExternal)
      guest_error("TCFG1 divider " + std::to_string(mux) + " of timer " + std::to_string(n) + " is reserved");
    else if (mux_changed && mux == kMuxExternal && n >= 4)
      unmodelled(std::string("TCFG1 selects ") + (n == 4 ? "TCLK" : "EXTCLK") + " for timer " + std::to_string(n) +
                 ": external clocks are not modelled");
    // A new rate applies from the current count; the tick in progress restarts.
    if (timer(n).started && cycles_per_tick(n) != timer(n).counter.clock().cycles()) run_from(n, count(n));
  }
  unsigned dma = kDmaMode.get(cfg1);
  if (dma && kDmaMode.test(changed))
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
  unsigned dma = kDmaMode.get(latch(kTcfg1));
  if (dma != static_cast<unsigned>(n) + 1) irq_[static_cast<std::size_t>(n)]->pulse();
}

}  // namespace sim::soc
