#include "soc/clock_power.h"

#include <stdexcept>

namespace sim::soc {

namespace {
constexpr std::uint32_t kResetPllcon = 0x38080, kResetClkcon = 0x7ff8, kResetClkslow = 0x9, kResetLocktime = 0xfff;
constexpr std::uint64_t kFin = MasterClock::kCrystalHz;
}  // namespace

ClockPower::ClockPower(Context& ctx, Line& idle_request)
    : Device(ctx, "clock_power", kBase, 0x10), idle_request_(idle_request) {
  define({
      {"PLLCON", kPllcon, kResetPllcon, RW, {},
       [this](std::uint32_t v) {
         latch(kPllcon) = v & 0xff3f3;
         programmed_ = true;
         update_mclk();
       }},
      {"CLKCON", kClkcon, kResetClkcon, RW, {}, [this](std::uint32_t v) { write_clkcon(v); }},
      {"CLKSLOW", kClkslow, kResetClkslow, RW, {},
       [this](std::uint32_t v) {
         latch(kClkslow) = v & (kSlowValMask | kSlowBit | kPllOff);
         programmed_ = true;
         update_mclk();
       }},
      // The lock time stalls the real core after a PLL change; here the new rate applies at once.
      {"LOCKTIME", kLocktime, kResetLocktime, RW, {}, [this](std::uint32_t v) { latch(kLocktime) = v & 0xfff; }},
  });
  for (int b = kFirstGate; b <= kLastGate; ++b) gate(b).set(kResetClkcon >> b & 1);
}

Line& ClockPower::gate(int bit) {
  if (bit < kFirstGate || bit > kLastGate) throw std::out_of_range("CLKCON has no clock gate at bit " + std::to_string(bit));
  return gates_[static_cast<std::size_t>(bit - kFirstGate)];
}

std::uint64_t ClockPower::pll_hz(std::uint32_t pllcon) {
  std::uint64_t mdiv = pllcon >> 12 & 0xff, pdiv = pllcon >> 4 & 0x3f, sdiv = pllcon & 0x3;
  return (mdiv + 8) * kFin / ((pdiv + 2) << sdiv);
}

void ClockPower::write_clkcon(std::uint32_t v) {
  latch(kClkcon) = v & 0x7fff;
  for (int b = kFirstGate; b <= kLastGate; ++b) gate(b).set(v >> b & 1);
  if (v & kStop) unmodelled("CLKCON STOP mode is not modelled: the core keeps running");
  if (v & kSlowIdle) unmodelled("CLKCON SL_IDLE mode is not modelled: the core keeps running");
  if (v & kIdle) idle_request_.raise();
}

void ClockPower::wake() {
  latch(kClkcon) &= ~kIdle;
  idle_request_.lower();
}

void ClockPower::update_mclk() {
  if (!programmed_) return;
  std::uint32_t slow = latch(kClkslow);
  if (slow & kSlowBit) {
    std::uint32_t n = slow & kSlowValMask;
    // Slow clock = Fin / (2 * SLOW_VAL), or Fin for SLOW_VAL 0.
    std::uint64_t hz = n == 0 ? kFin : kFin / (2 * n);
    if (n != 0 && hz != ctx_.mclk.hz())
      unmodelled("slow mode: MCLK taken as 8 MHz / (2 * SLOW_VAL) = " + std::to_string(hz) +
             " Hz; this divider is not confirmed for the chip");
    ctx_.mclk.set_hz(hz);
    return;
  }
  if (slow & kPllOff) {
    unmodelled("CLKSLOW turns the PLL off while MCLK is taken from it: not modelled, MCLK stays at " +
           std::to_string(ctx_.mclk.hz()) + " Hz");
    return;
  }
  std::uint64_t hz = pll_hz(latch(kPllcon));
  if (hz > kRatedHz)
    guest_error("PLLCON " + hex(latch(kPllcon)) + " gives " + std::to_string(hz) + " Hz, beyond the chip's rated 66 MHz");
  ctx_.mclk.set_hz(hz);
}

}  // namespace sim::soc
