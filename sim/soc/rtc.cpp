#include "soc/rtc.h"

namespace sim::soc {

namespace {
constexpr std::uint32_t kSecMask = 0x7f, kMinMask = 0x7f, kHourMask = 0x3f, kDayMask = 0x3f, kDateMask = 0x07,
                        kMonMask = 0x1f, kYearMask = 0xff;

int from_bcd(std::uint32_t v) { return static_cast<int>((v >> 4) * 10 + (v & 0xf)); }
std::uint32_t to_bcd(int n) { return static_cast<std::uint32_t>((n / 10) << 4 | n % 10); }
bool is_bcd(std::uint32_t v) { return (v & 0xf) <= 9 && (v >> 4 & 0xf) <= 9; }

// Days in month `mon` of year 20YY; every such year divisible by 4 is a leap year (2000 included).
int days_in_month(int mon, int yy) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (mon < 1 || mon > 12) return 31;
  return mon == 2 && yy % 4 == 0 ? 29 : kDays[mon - 1];
}
}  // namespace

Rtc::Rtc(Context& ctx, Line& alarm_irq, Line& tick_irq)
    : Device(ctx, "rtc", kBase, 0x50), alarm_irq_(alarm_irq), tick_irq_(tick_irq),
      second_(ctx.sched, [this] { advance_second(); }), tick_(ctx.sched, [this] { tick(); }) {
  auto bcd = [this](const char* name, std::uint32_t off, std::uint32_t mask) {
    return [this, name, off, mask](std::uint32_t v) { write_bcd(name, off, mask, v); };
  };
  define({
      {"RTCCON", kRtccon, 0x0, RW, {}, [this](std::uint32_t v) { write_rtccon(v); }},
      {"RTCALM", kRtcalm, 0x0, RW, {}, [this](std::uint32_t v) { latch(kRtcalm) = v & 0x7f; }},
      {"ALMSEC", kAlmsec, 0x00, RW, {}, bcd("ALMSEC", kAlmsec, kSecMask)},
      {"ALMMIN", kAlmmin, 0x00, RW, {}, bcd("ALMMIN", kAlmmin, kMinMask)},
      {"ALMHOUR", kAlmhour, 0x00, RW, {}, bcd("ALMHOUR", kAlmhour, kHourMask)},
      {"ALMDAY", kAlmday, 0x01, RW, {}, bcd("ALMDAY", kAlmday, kDayMask)},
      {"ALMMON", kAlmmon, 0x01, RW, {}, bcd("ALMMON", kAlmmon, kMonMask)},
      {"ALMYEAR", kAlmyear, 0x00, RW, {}, bcd("ALMYEAR", kAlmyear, kYearMask)},
      {"RTCRST", kRtcrst, 0x0, RW, {},
       [this](std::uint32_t v) {
         latch(kRtcrst) = v & 0xf;
         if (v & 0x8) unmodelled("RTCRST round reset is not modelled");
       }},
      // Start-up content: Saturday 2000-01-01 00:00:00 (weekday 1 is Sunday).
      {"BCDSEC", kBcdsec, 0x00, RW, {}, bcd("BCDSEC", kBcdsec, kSecMask)},
      {"BCDMIN", kBcdmin, 0x00, RW, {}, bcd("BCDMIN", kBcdmin, kMinMask)},
      {"BCDHOUR", kBcdhour, 0x00, RW, {}, bcd("BCDHOUR", kBcdhour, kHourMask)},
      {"BCDDAY", kBcdday, 0x01, RW, {}, bcd("BCDDAY", kBcdday, kDayMask)},
      {"BCDDATE", kBcddate, 0x07, RW, {}, bcd("BCDDATE", kBcddate, kDateMask)},
      {"BCDMON", kBcdmon, 0x01, RW, {}, bcd("BCDMON", kBcdmon, kMonMask)},
      {"BCDYEAR", kBcdyear, 0x00, RW, {}, bcd("BCDYEAR", kBcdyear, kYearMask)},
      {"TICNT", kTicnt, 0x0, RW, {}, [this](std::uint32_t v) { write_ticnt(v); }},
  });
  second_.schedule_in(kSecond);
}

void Rtc::write(std::uint32_t offset, std::uint32_t value, unsigned width) {
  const char* reg = register_name(offset);
  if (reg && offset != kRtccon && !(latch(kRtccon) & kRtcen)) {
    guest_error(std::string("write to ") + reg + " (" + hex(value) + ") ignored: RTCEN (RTCCON bit 0) is 0");
    return;
  }
  Device::write(offset, value, width);
}

void Rtc::write_rtccon(std::uint32_t v) {
  latch(kRtccon) = v & 0xf;
  if (v & (kClkSel | kCntSel)) unmodelled("RTCCON " + hex(v) + ": the CLKSEL/CNTSEL test modes are not modelled");
  // The next second comes a full second after the divider reset.
  if (v & kClkRst) second_.schedule_in(kSecond);
}

void Rtc::write_bcd(const char* name, std::uint32_t offset, std::uint32_t mask, std::uint32_t v) {
  latch(offset) = v & mask;
  if (!is_bcd(v & mask)) guest_error(std::string(name) + " = " + hex(v & mask) + " is not BCD");
}

void Rtc::write_ticnt(std::uint32_t v) {
  latch(kTicnt) = v & 0xff;
  // A write reloads the tick counter.
  if (v & kTickEnable)
    tick_.schedule_in(((v & kTickCountMask) + 1) * kTickUnit);
  else
    tick_.cancel();
}

void Rtc::tick() {
  tick_irq_.pulse();
  tick_.schedule_in(((latch(kTicnt) & kTickCountMask) + 1) * kTickUnit);
}

void Rtc::advance_second() {
  second_.schedule_in(kSecond);
  // Each field counts in BCD and carries into the next when it passes its top.
  auto step = [this](std::uint32_t off, int first, int last) {
    int v = from_bcd(latch(off)) + 1;
    bool carry = v > last;
    latch(off) = to_bcd(carry ? first : v);
    return carry;
  };
  if (step(kBcdsec, 0, 59) && step(kBcdmin, 0, 59) && step(kBcdhour, 0, 23)) {
    step(kBcddate, 1, 7);
    int yy = from_bcd(latch(kBcdyear));
    if (step(kBcdday, 1, days_in_month(from_bcd(latch(kBcdmon)), yy)) && step(kBcdmon, 1, 12))
      latch(kBcdyear) = to_bcd((yy + 1) % 100);
  }
  check_alarm();
}

void Rtc::check_alarm() {
  std::uint32_t alm = latch(kRtcalm);
  if (!(alm & kAlarmEnable) || (alm & 0x3f) == 0) return;
  static constexpr std::uint32_t kPairs[6][2] = {{kAlmsec, kBcdsec}, {kAlmmin, kBcdmin}, {kAlmhour, kBcdhour},
                                                 {kAlmday, kBcdday}, {kAlmmon, kBcdmon}, {kAlmyear, kBcdyear}};
  for (int i = 0; i < 6; ++i)
    if ((alm >> i & 1) && latch(kPairs[i][0]) != latch(kPairs[i][1])) return;
  alarm_irq_.pulse();
}

}  // namespace sim::soc
