#include "soc/adc.h"

#include <algorithm>
#include <cmath>

namespace sim::soc {

namespace {
constexpr std::uint32_t kResetAdccon = Adc::kStandby;
constexpr std::uint32_t kPrescalerMask = 0xff, kDataMask = 0x3ff;
}  // namespace

Adc::Adc(Context& ctx, Line& irq)
    : Device(ctx, "adc", kBase, 0x10), irq_(irq), begin_(ctx.sched, [this] { begin(); }),
      end_(ctx.sched, [this] { finish(); }) {
  define({
      {"ADCCON", kAdccon, kResetAdccon, RW, [this] { return read_adccon(); },
       [this](std::uint32_t v) { write_adccon(v); }, until_event},
      {"ADCPSR", kAdcpsr, 0x0, RW, {}, [this](std::uint32_t v) { latch(kAdcpsr) = v & kPrescalerMask; }},
      {"ADCDAT", kAdcdat, 0x0, RO, [this] { return read_adcdat(); }},
  });
}

void Adc::connect(int ain, AnalogInput input) { inputs_.at(static_cast<std::size_t>(ain)) = std::move(input); }

Time Adc::conversion_clock() const { return ctx_.mclk.cycles(2 * (latch(kAdcpsr) + 1)); }

std::uint32_t Adc::read_adccon() const {
  return (latch(kAdccon) & kControlBits) | (start_pending_ ? kStart : 0) | (end_flag_ ? kEnd : 0);
}

void Adc::write_adccon(std::uint32_t v) {
  // Bit 6 is the converter's own: a read-modify-write that carries an old 1 back must not set it.
  latch(kAdccon) = v & kControlBits;
  if (v & kStart) request_start();
  if (start_pending_ && !(v & kStandby) && !begin_.pending() && !end_.pending()) begin_.schedule_in(conversion_clock());
}

std::uint32_t Adc::read_adcdat() {
  std::uint32_t v = latch(kAdcdat);
  if (latch(kAdccon) & kReadStart) {
    request_start();
    if (!(latch(kAdccon) & kStandby)) begin_.schedule_in(conversion_clock());
  }
  return v;
}

void Adc::request_start() {
  // A new start abandons a conversion in progress; the flag stays 0 until its result.
  end_.cancel();
  begin_.cancel();
  end_flag_ = false;
  start_pending_ = true;
  if ((latch(kAdccon) & kStandby) && !standby_warned_) {
    standby_warned_ = true;
    guest_error("conversion started in standby (ADCCON bit 5): it waits until the converter is woken");
  }
}

void Adc::begin() {
  start_pending_ = false;
  held_ = sample(static_cast<int>((latch(kAdccon) & kMuxMask) >> kMuxShift));
  end_.schedule_in(conversion_clock() * kClocksPerConversion);
}

void Adc::finish() {
  latch(kAdcdat) = held_ & kDataMask;
  end_flag_ = true;
  irq_.pulse();
}

std::uint32_t Adc::sample(int ain) const {
  const AnalogInput& in = inputs_[static_cast<std::size_t>(ain)];
  double level = in ? std::clamp(in(), 0.0, 1.0) : 0.0;
  return static_cast<std::uint32_t>(std::lround(level * kFullScale));
}

}  // namespace sim::soc
