/*
 * Keeps the calendar in the device's own BCD latches and advances it from a one-second event that
 * re-arms itself. The carry runs from the seconds up to the year, and only then is the alarm
 * compared, so writing a matching time does not raise it by itself. An independent event produces
 * the tick interrupt while TICNT enables it. CPU writes pass a gate on RTCEN, but the clock
 * changes its latches directly and so runs on with RTCEN at 0.
 */
#include "soc/rtc.h"

namespace sim::soc {

namespace {
// The BCD registers of the clock and of the alarm.
constexpr Field kSec{"SEC", 0, 7}, kMin{"MIN", 0, 7}, kHour{"HOUR", 0, 6}, kDay{"DAY", 0, 6}, kDate{"DATE", 0, 3},
    kMon{"MON", 0, 5}, kYear{"YEAR", 0, 8};
// RTCRST.
constexpr Field kRoundBoundary{"SECCR", 0, 3}, kRoundReset{"SRSTEN", 3};

// No digit check: 0x59 gives 59, but 0x5f gives 5 * 10 + 15 = 65.
int from_bcd(std::uint32_t v) { return static_cast<int>((v >> 4) * 10 + (v & 0xf)); }
// Holds for 0..99: 59 becomes 5 << 4 | 9 = 0x59.
std::uint32_t to_bcd(int n) { return static_cast<std::uint32_t>((n / 10) << 4 | n % 10); }
bool is_bcd(std::uint32_t v) { return (v & 0xf) <= 9 && (v >> 4 & 0xf) <= 9; }

// Days in month `mon` of year 20YY; every such year divisible by 4 is a leap year (2000 included).
int days_in_month(int mon, int yy) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The firmware can store month 0 or 13; this keeps the index inside the table.
  if (mon < 1 || mon > 12) return 31;
  return mon == 2 && yy % 4 == 0 ? 29 : kDays[mon - 1];
}
}  // namespace

void Rtc::state(StateIo& io) {
  io(second_, tick_);
}

Rtc::Rtc(Context& ctx, Line& alarm_irq, Line& tick_irq)
    : Device(ctx, "rtc", kBase, 0x50), alarm_irq_(alarm_irq), tick_irq_(tick_irq),
      second_(ctx.sched, [this] { advance_second(); }), tick_(ctx.sched, [this] { tick(); }) {
  // The write handler outlives this constructor, so it captures the offset by value.
  auto bcd = [this](const char* name, std::uint32_t offset, std::uint32_t reset, Field f) {
    return Register{.name = name,
                    .offset = offset,
                    .reset = reset,
                    .fields = {f},
                    .write = [this, offset](std::uint32_t) { check_bcd(offset); }};
  };
  std::vector<Field> alarm_enables(std::begin(kAlarmFieldEnables), std::end(kAlarmFieldEnables));
  alarm_enables.push_back(kAlarmEnable);
  define({
      {.name = "RTCCON",
       .offset = kRtccon,
       .fields = {kRtcen, kClkSel, kCntSel, kClkRst},
       .write = [this](std::uint32_t v) { write_rtccon(v); }},
      {.name = "RTCALM", .offset = kRtcalm, .fields = alarm_enables},
      bcd("ALMSEC", kAlmsec, 0x00, kSec),
      bcd("ALMMIN", kAlmmin, 0x00, kMin),
      bcd("ALMHOUR", kAlmhour, 0x00, kHour),
      bcd("ALMDAY", kAlmday, 0x01, kDay),
      bcd("ALMMON", kAlmmon, 0x01, kMon),
      bcd("ALMYEAR", kAlmyear, 0x00, kYear),
      {.name = "RTCRST",
       .offset = kRtcrst,
       .fields = {kRoundBoundary, kRoundReset},
       .write =
           [this](std::uint32_t v) {
             if (v & kRoundReset) unmodelled("RTCRST round reset is not modelled");
           }},
      // Start-up content: Saturday 2000-01-01 00:00:00 (weekday 1 is Sunday).
      bcd("BCDSEC", kBcdsec, 0x00, kSec),
      bcd("BCDMIN", kBcdmin, 0x00, kMin),
      bcd("BCDHOUR", kBcdhour, 0x00, kHour),
      bcd("BCDDAY", kBcdday, 0x01, kDay),
      bcd("BCDDATE", kBcddate, 0x07, kDate),
      bcd("BCDMON", kBcdmon, 0x01, kMon),
      bcd("BCDYEAR", kBcdyear, 0x00, kYear),
      {.name = "TICNT",
       .offset = kTicnt,
       .fields = {kTickCount, kTickEnable},
       .write = [this](std::uint32_t v) { write_ticnt(v); }},
  });
  second_.schedule_in(kSecond);
}

// RTCCON is exempt from the gate, as otherwise RTCEN could never be set. An offset without a
// register name goes on to the base class.
void Rtc::write(std::uint32_t offset, std::uint32_t value, unsigned width) {
  const char* reg = register_name(offset);
  if (reg && offset != kRtccon && !(latch(kRtccon) & kRtcen)) {
    guest_error(std::string("write to ") + reg + " (" + hex(value) + ") ignored: RTCEN (RTCCON bit 0) is 0");
    return;
  }
  Device::write(offset, value, width);
}

void Rtc::write_rtccon(std::uint32_t v) {
  if (v & (kClkSel | kCntSel)) unmodelled("RTCCON " + hex(v) + ": the CLKSEL/CNTSEL test modes are not modelled");
  // The next second comes a full second after the divider reset.
  if (v & kClkRst) second_.schedule_in(kSecond);
}

// Only reports: the bad value stays in the latch and the clock counts on from it.
void Rtc::check_bcd(std::uint32_t offset) {
  if (!is_bcd(latch(offset)))
    guest_error(std::string(register_name(offset)) + " = " + hex(latch(offset)) + " is not BCD");
}

// A count n gives a period of n + 1 units: 63 gives 64 / 128 = half a second, 127 a full one.
void Rtc::write_ticnt(std::uint32_t v) {
  // A write reloads the tick counter.
  if (v & kTickEnable)
    tick_.schedule_in((kTickCount.get(v) + 1) * kTickUnit);
  else
    tick_.cancel();
}

// The enable bit needs no test here, since a write that clears it cancels the event.
void Rtc::tick() {
  tick_irq_.pulse();
  tick_.schedule_in((kTickCount.get(latch(kTicnt)) + 1) * kTickUnit);
}

void Rtc::advance_second() {
  second_.schedule_in(kSecond);
  // Each field counts in BCD and carries into the next when it passes its top.
  auto step = [this](std::uint32_t off, int first, int last) {
    // Comparing with > also brings an out-of-range value back: seconds of 0x75 become 76, which
    // exceeds 59, so they restart at 0 and carry.
    int v = from_bcd(latch(off)) + 1;
    bool carry = v > last;
    latch(off) = to_bcd(carry ? first : v);
    return carry;
  };
  // The short-circuit && is the carry chain: minutes step only when the seconds wrap, hours only
  // when the minutes do.
  if (step(kBcdsec, 0, 59) && step(kBcdmin, 0, 59) && step(kBcdhour, 0, 23)) {
    step(kBcddate, 1, 7);
    // The year is read before the date steps, as it decides the length of February: in year 00,
    // day 28 goes to 29 without a carry. After December of 99 it becomes 100 % 100 = 0.
    int yy = from_bcd(latch(kBcdyear));
    if (step(kBcdday, 1, days_in_month(from_bcd(latch(kBcdmon)), yy)) && step(kBcdmon, 1, 12))
      latch(kBcdyear) = to_bcd((yy + 1) % 100);
  }
  check_alarm();
}

void Rtc::check_alarm() {
  std::uint32_t alm = latch(kRtcalm);
  // Row i must belong to kAlarmFieldEnables[i], because the loop below uses one index for both.
  static constexpr std::uint32_t kPairs[6][2] = {{kAlmsec, kBcdsec}, {kAlmmin, kBcdmin}, {kAlmhour, kBcdhour},
                                                 {kAlmday, kBcdday}, {kAlmmon, kBcdmon}, {kAlmyear, kBcdyear}};
  bool any = false;
  for (const Field& f : kAlarmFieldEnables) any |= f.test(alm);
  // With no field enabled the loop would find no mismatch and pulse once a second.
  if (!(alm & kAlarmEnable) || !any) return;
  // All enabled fields must match, and disabled ones are ignored. SECEN alone fires once a minute;
  // MINEN alone fires on each of the 60 seconds of the matching minute.
  for (int i = 0; i < 6; ++i)
    if (kAlarmFieldEnables[i].test(alm) && latch(kPairs[i][0]) != latch(kPairs[i][1])) return;
  alarm_irq_.pulse();
}

}  // namespace sim::soc
