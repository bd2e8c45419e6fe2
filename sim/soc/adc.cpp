/*
 * Models the converter as two scheduled events: one samples the input on the next conversion
 * clock, the other publishes the result 16 clocks later. A start comes from a control write or,
 * with READ_START set, from reading the data register. In standby the start stays pending until a
 * control write wakes the converter.
 */
#include "soc/adc.h"

#include <algorithm>
#include <cmath>

namespace sim::soc {

namespace {
// The converter resets into standby, so the guest must clear that bit before a conversion can
// begin.
constexpr std::uint32_t kResetAdccon = Adc::kStandby;
constexpr Field kPrescaler{"PRESCALER", 0, 8}, kData{"DATA", 0, 10};
}  // namespace

void Adc::state(StateIo& io) {
  io(begin_, end_, start_pending_, end_flag_, standby_warned_, held_);
}

Adc::Adc(Context& ctx, Line& irq)
    : Device(ctx, "adc", kBase, 0x10), irq_(irq), begin_(ctx.sched, [this] { begin(); }),
      end_(ctx.sched, [this] { finish(); }) {
  define({
      // A read-modify-write that carries an old 1 in FLAG back must not set it.
      {.name = "ADCCON",
       .offset = kAdccon,
       .reset = kResetAdccon,
       .writable = kControlBits,
       .fields = {kStart, kReadStart, kMux, kStandby, kEnd},
       .read = [this] { return read_adccon(); },
       .write = [this](std::uint32_t v) { write_adccon(v); },
       .holds = until_event},
      {.name = "ADCPSR", .offset = kAdcpsr, .fields = {kPrescaler}},
      {.name = "ADCDAT", .offset = kAdcdat, .access = RO, .fields = {kData}, .read = [this] { return read_adcdat(); }},
  });
}

// at() throws std::out_of_range for an input outside 0 to 7.
void Adc::connect(int ain, AnalogInput input) { inputs_.at(static_cast<std::size_t>(ain)) = std::move(input); }

// With ADCPSR 19 a clock is 2 * 20 = 40 MCLK cycles, and the 16-clock conversion takes 640.
Time Adc::conversion_clock() const { return ctx_.mclk.cycles(2 * (latch(kAdcpsr) + 1)); }

std::uint32_t Adc::read_adccon() const {
  return (latch(kAdccon) & kControlBits) | (start_pending_ ? kStart.mask() : 0) | (end_flag_ ? kEnd.mask() : 0);
}

void Adc::write_adccon(std::uint32_t v) {
  if (v & kStart) request_start();
  // Serves both a new start and a wake-up with a start pending. The pending() tests keep an
  // unrelated write from postponing a conversion already under way.
  if (start_pending_ && !(v & kStandby) && !begin_.pending() && !end_.pending()) begin_.schedule_in(conversion_clock());
}

std::uint32_t Adc::read_adcdat() {
  // Taken first: the read returns the previous result while starting the next conversion.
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
  // The input selection counts at this moment, not when the start was requested.
  held_ = sample(static_cast<int>(kMux.get(latch(kAdccon))));
  end_.schedule_in(conversion_clock() * kClocksPerConversion);
}

void Adc::finish() {
  // Data and flag are set before the pulse, so whoever reacts to the interrupt finds them ready.
  latch(kAdcdat) = kData.get(held_);
  end_flag_ = true;
  irq_.pulse();
}

std::uint32_t Adc::sample(int ain) const {
  const AnalogInput& in = inputs_[static_cast<std::size_t>(ain)];
  double level = in ? std::clamp(in(), 0.0, 1.0) : 0.0;
  // Rounds to nearest: 0.5 gives 511.5 and so 512.
  return static_cast<std::uint32_t>(std::lround(level * kFullScale));
}

}  // namespace sim::soc
