/*
 * Turns register writes into a master clock rate, twelve gate lines and an idle request. A write
 * to PLLCON or CLKSLOW ends in update_mclk, which sets the rate held in the shared context. A
 * CLKCON write goes to write_clkcon, which drives the gates and may raise the idle line; that line
 * then stays up until wake lowers it.
 */
#include "soc/clock_power.h"

#include <iterator>
#include <stdexcept>

namespace sim::soc {

namespace {
constexpr std::uint32_t kResetPllcon = 0x38080, kResetClkcon = 0x7ff8, kResetClkslow = 0x9, kResetLocktime = 0xfff;
constexpr std::uint64_t kFin = MasterClock::kCrystalHz;

// CLKCON's clock gates, from bit 3 on.
constexpr const char* kGateNames[] = {"PWMTIMER", "ZDMA", "SIO", "LCDC", "BDMA", "UART0",
                                      "UART1",    "GPIO", "RTC", "ADC",  "IIC",  "IIS"};
static_assert(std::size(kGateNames) == ClockPower::kLastGate - ClockPower::kFirstGate + 1);
constexpr Field gate_field(int bit) { return {kGateNames[bit - ClockPower::kFirstGate], static_cast<unsigned>(bit)}; }
}  // namespace

void ClockPower::state(StateIo& io) {
  io(gates_, programmed_);
}

ClockPower::ClockPower(Context& ctx, Line& idle_request)
    : Device(ctx, "clock_power", kBase, 0x10), idle_request_(idle_request) {
  std::vector<Field> clkcon{kStop, kSlowIdle, kIdle};
  for (int b = kFirstGate; b <= kLastGate; ++b) clkcon.push_back(gate_field(b));
  // Both registers share this handler and ignore the written value, since the rate depends on the
  // two latches together. The flag is set first because update_mclk returns at once while it is
  // false.
  auto reprogrammed = [this](std::uint32_t) {
    programmed_ = true;
    update_mclk();
  };
  define({
      {.name = "PLLCON",
       .offset = kPllcon,
       .reset = kResetPllcon,
       .fields = {kMdiv, kPdiv, kSdiv},
       .write = reprogrammed},
      {.name = "CLKCON",
       .offset = kClkcon,
       .reset = kResetClkcon,
       .fields = clkcon,
       .write = [this](std::uint32_t v) { write_clkcon(v); }},
      {.name = "CLKSLOW",
       .offset = kClkslow,
       .reset = kResetClkslow,
       .fields = {kSlowVal, kSlowBit, kPllOff},
       .write = reprogrammed},
      // The lock time stalls the real core after a PLL change; here the new rate applies at once.
      {.name = "LOCKTIME", .offset = kLocktime, .reset = kResetLocktime, .fields = {kLockCount}},
  });
  // The lines start in step with CLKCON's reset value: 0x7ff8 has bits 3 to 14 set, so every gate
  // is high.
  for (int b = kFirstGate; b <= kLastGate; ++b) gate(b).set(gate_field(b).test(kResetClkcon));
}

Line& ClockPower::gate(int bit) {
  if (bit < kFirstGate || bit > kLastGate) throw std::out_of_range("CLKCON has no clock gate at bit " + std::to_string(bit));
  return gates_[static_cast<std::size_t>(bit - kFirstGate)];
}

std::uint64_t ClockPower::pll_hz(std::uint32_t pllcon) {
  std::uint64_t mdiv = kMdiv.get(pllcon), pdiv = kPdiv.get(pllcon), sdiv = kSdiv.get(pllcon);
  return (mdiv + 8) * kFin / ((pdiv + 2) << sdiv);
}

void ClockPower::write_clkcon(std::uint32_t v) {
  for (int b = kFirstGate; b <= kLastGate; ++b) gate(b).set(gate_field(b).test(v));
  if (v & kStop) unmodelled("CLKCON STOP mode is not modelled: the core keeps running");
  if (v & kSlowIdle) unmodelled("CLKCON SL_IDLE mode is not modelled: the core keeps running");
  if (v & kIdle) idle_request_.raise();
}

void ClockPower::wake() {
  // Clearing the latch directly leaves the gates alone, and firmware that reads CLKCON and writes
  // it back does not ask for idle again.
  latch(kClkcon) &= ~kIdle;
  idle_request_.lower();
}

void ClockPower::update_mclk() {
  if (!programmed_) return;
  std::uint32_t slow = latch(kClkslow);
  if (slow & kSlowBit) {
    std::uint32_t n = kSlowVal.get(slow);
    // Slow clock = Fin / (2 * SLOW_VAL), or Fin for SLOW_VAL 0.
    std::uint64_t hz = n == 0 ? kFin : kFin / (2 * n);
    // Reported only when the rate changes, so repeating a slow setting stays quiet; SLOW_VAL 9
    // gives 8 MHz / 18 = 444444 Hz.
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
  // A rate above the limit is reported but still applied.
  if (hz > kRatedHz)
    guest_error("PLLCON " + hex(latch(kPllcon)) + " gives " + std::to_string(hz) +
                " Hz, beyond the chip's rated 66 MHz");
  ctx_.mclk.set_hz(hz);
}

}  // namespace sim::soc
