#pragma once
// A/D converter: one 10-bit conversion at a time of the input that ADCCON
// selects. A start waits for the next conversion clock, samples the input,
// and 16 conversion clocks later the result is in ADCDAT, the end flag is set
// and INT_ADC is requested. Conversion clock = MCLK / (2 * (ADCPSR + 1)).
#include <array>
#include <cstdint>
#include <functional>

#include "core/device.h"
#include "core/signals.h"

namespace sim::soc {

class Adc : public Device {
 public:
  static constexpr std::uint32_t kBase = 0x01d40000;
  static constexpr int kInputs = 8;
  static constexpr std::uint32_t kFullScale = 1023;
  static constexpr unsigned kClocksPerConversion = 16;

  // ADCCON fields. START reads 1 until the conversion begins; FLAG is the converter's.
  static constexpr Field kStart{"START", 0}, kReadStart{"READ_START", 1}, kMux{"MUX", 2, 3}, kStandby{"STANDBY", 5},
      kEnd{"FLAG", 6};
  static constexpr unsigned kMuxShift = kMux.pos;

  // Voltage of an analogue input as a fraction of AVREF (0 to 1), read at the
  // moment a conversion samples it. An input nobody drives reads 0.
  using AnalogInput = std::function<double()>;

  Adc(Context& ctx, Line& irq);

  void connect(int ain, AnalogInput input);
  bool converting() const { return begin_.pending() || end_.pending(); }
  // Length of one conversion clock with the present ADCPSR and MCLK.
  Time conversion_clock() const;

 private:
  void state(StateIo& io) override;
  static constexpr std::uint32_t kAdccon = 0x0, kAdcpsr = 0x4, kAdcdat = 0x8;
  static constexpr std::uint32_t kControlBits = bits({kReadStart, kMux, kStandby});

  std::uint32_t read_adccon() const;
  void write_adccon(std::uint32_t v);
  std::uint32_t read_adcdat();
  void request_start();
  void begin();
  void finish();
  std::uint32_t sample(int ain) const;

  Line& irq_;
  std::array<AnalogInput, kInputs> inputs_;
  Event begin_, end_;
  bool start_pending_ = false;  // ADCCON bit 0: asked for, not yet begun
  bool end_flag_ = false;
  bool standby_warned_ = false;
  std::uint32_t held_ = 0;  // the sampled input, converted
};

}  // namespace sim::soc
