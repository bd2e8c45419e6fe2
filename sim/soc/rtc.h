#pragma once
// Real-time clock: BCD date and time counted once a second from its own
// 32.768 kHz crystal (MCLK does not matter), an alarm on the enabled fields,
// and a tick interrupt every (n + 1) / 128 s. CPU writes reach the clock
// registers only while RTCEN (RTCCON bit 0) is set; reads always do.
#include <cstdint>

#include "core/device.h"
#include "core/signals.h"

namespace sim::soc {

class Rtc : public Device {
 public:
  static constexpr std::uint32_t kBase = 0x01d70040;

  // RTCCON fields.
  static constexpr Field kRtcen{"RTCEN", 0}, kClkSel{"CLKSEL", 1}, kCntSel{"CNTSEL", 2}, kClkRst{"CLKRST", 3};
  // RTCALM fields: an enable for each of second .. year, and the global one.
  static constexpr Field kAlarmFieldEnables[6] = {{"SECEN", 0}, {"MINEN", 1}, {"HOUREN", 2},
                                                  {"DAYEN", 3}, {"MONEN", 4}, {"YEAREN", 5}};
  static constexpr Field kAlarmEnable{"ALMEN", 6};
  // TICNT fields.
  static constexpr Field kTickCount{"COUNT", 0, 7}, kTickEnable{"ENABLE", 7};
  static constexpr Time kTickUnit = kSecond / 128;

  Rtc(Context& ctx, Line& alarm_irq, Line& tick_irq);

  // Writes to any register but RTCCON are dropped, and reported, while RTCEN is 0.
  void write(std::uint32_t offset, std::uint32_t value, unsigned width) override;

  // Virtual time of the next second; the divider restarts with CLKRST.
  Time next_second() const { return second_.when(); }

 private:
  void state(StateIo& io) override;
  static constexpr std::uint32_t kRtccon = 0x00, kRtcalm = 0x10, kAlmsec = 0x14, kAlmmin = 0x18, kAlmhour = 0x1c,
                                 kAlmday = 0x20, kAlmmon = 0x24, kAlmyear = 0x28, kRtcrst = 0x2c, kBcdsec = 0x30,
                                 kBcdmin = 0x34, kBcdhour = 0x38, kBcdday = 0x3c, kBcddate = 0x40, kBcdmon = 0x44,
                                 kBcdyear = 0x48, kTicnt = 0x4c;

  void write_rtccon(std::uint32_t v);
  void check_bcd(std::uint32_t offset);
  void write_ticnt(std::uint32_t v);
  void advance_second();
  void check_alarm();
  void tick();

  Line& alarm_irq_;
  Line& tick_irq_;
  Event second_, tick_;
};

}  // namespace sim::soc
