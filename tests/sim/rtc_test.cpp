/*
 * Drives a simulated real-time clock through its registers and checks calendar, tick and alarm
 * against simulated time. The fixture's two line callbacks store the instant of each rising edge,
 * so a test runs the scheduler and then compares lists of times. put() opens write access, stores
 * the seven date fields and closes access again, so a later register write takes effect only after
 * bit 0 of RTCCON is set. Reads work either way.
 */
#include "soc/rtc.h"

#include <gtest/gtest.h>

#include <vector>

#include "model_context.h"

namespace sim::soc {
namespace {

constexpr std::uint32_t kRtccon = 0x00, kRtcalm = 0x10, kAlmsec = 0x14, kAlmmin = 0x18, kAlmhour = 0x1c,
                        kAlmday = 0x20, kAlmmon = 0x24, kBcdsec = 0x30, kBcdmin = 0x34,
                        kBcdhour = 0x38, kBcdday = 0x3c, kBcddate = 0x40, kBcdmon = 0x44, kBcdyear = 0x48,
                        kTicnt = 0x4c;

struct Date {
  std::uint8_t year, mon, day, wday, hour, min, sec;  // BCD
  bool operator==(const Date&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Date& d) {
  char b[64];
  // The hex format prints BCD as the decimal digits it stands for: 0x59 comes out as 59.
  std::snprintf(b, sizeof b, "20%02x-%02x-%02x (wd %x) %02x:%02x:%02x", d.year, d.mon, d.day, d.wday, d.hour, d.min,
                d.sec);
  return os << b;
}

class RtcTest : public ::testing::Test, public ModelContext {
 protected:
  RtcTest() {
    alarm.on_change([this](bool high) {
      // Only the rise is stored, so a line that goes high and low again counts once.
      if (high) alarms.push_back(sched.now());
    });
    tick.on_change([this](bool high) {
      if (high) ticks.push_back(sched.now());
    });
  }
  // Byte accesses at the listed addresses, as the firmware's 8-bit register map makes them.
  std::uint8_t rd(std::uint32_t off) { return static_cast<std::uint8_t>(rtc.read(off, 1)); }
  void wr(std::uint32_t off, std::uint8_t v) { rtc.write(off, v, 1); }
  // rtc_puttime: access on with the divider reset, the fields, access off.
  void put(const Date& d) {
    // Bit 0 opens the registers for writing and bit 3 restarts the divider, so the first second
    // after a put() is a full one.
    wr(kRtccon, rd(kRtccon) | 0x9);
    wr(kBcdyear, d.year);
    wr(kBcdmon, d.mon);
    wr(kBcdday, d.day);
    wr(kBcddate, d.wday);
    wr(kBcdhour, d.hour);
    wr(kBcdmin, d.min);
    wr(kBcdsec, d.sec);
    wr(kRtccon, 0);
  }
  // The seven reads happen without simulated time passing between them, so no rollover can split
  // the date.
  Date get() {
    return {rd(kBcdyear), rd(kBcdmon), rd(kBcdday), rd(kBcddate), rd(kBcdhour), rd(kBcdmin), rd(kBcdsec)};
  }

  // The lines stand before rtc because members are built in declaration order and the Rtc
  // constructor is handed both.
  Line alarm, tick;
  std::vector<Time> alarms, ticks;
  Rtc rtc{ctx, alarm, tick};
};

TEST_F(RtcTest, StartsOnAPlausibleDateAndCountsSeconds) {
  EXPECT_EQ(get(), (Date{0x00, 0x01, 0x01, 0x07, 0x00, 0x00, 0x00}));
  // One millisecond short of the minute: the seconds must still read 59, and the last millisecond
  // carries into the minutes.
  run_for(59 * kSecond + 999 * kMillisecond);
  EXPECT_EQ(get(), (Date{0x00, 0x01, 0x01, 0x07, 0x00, 0x00, 0x59}));
  run_for(kMillisecond);
  EXPECT_EQ(get(), (Date{0x00, 0x01, 0x01, 0x07, 0x00, 0x01, 0x00}));
  EXPECT_TRUE(diag.reports().empty());
}

TEST_F(RtcTest, RollsOverInBcdAcrossDaysMonthsAndYears) {
  struct Case {
    Date before, after;  // one second apart
  };
  // The rows cover February with and without a leap day (year 00 counts as leap), months of 30 and
  // 31 days, and year 99 wrapping to 00. BCD carries show in seconds 0x09 going to 0x10, not 0x0a.
  // The weekday advances by one at midnight and wraps from 7 to 1.
  const Case cases[] = {
      {{0x23, 0x02, 0x28, 0x03, 0x23, 0x59, 0x59}, {0x23, 0x03, 0x01, 0x04, 0x00, 0x00, 0x00}},
      {{0x24, 0x02, 0x28, 0x04, 0x23, 0x59, 0x59}, {0x24, 0x02, 0x29, 0x05, 0x00, 0x00, 0x00}},
      {{0x24, 0x02, 0x29, 0x05, 0x23, 0x59, 0x59}, {0x24, 0x03, 0x01, 0x06, 0x00, 0x00, 0x00}},
      {{0x00, 0x02, 0x28, 0x02, 0x23, 0x59, 0x59}, {0x00, 0x02, 0x29, 0x03, 0x00, 0x00, 0x00}},
      {{0x99, 0x12, 0x31, 0x07, 0x23, 0x59, 0x59}, {0x00, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00}},
      {{0x13, 0x04, 0x30, 0x02, 0x23, 0x59, 0x59}, {0x13, 0x05, 0x01, 0x03, 0x00, 0x00, 0x00}},
      {{0x13, 0x01, 0x31, 0x04, 0x23, 0x59, 0x59}, {0x13, 0x02, 0x01, 0x05, 0x00, 0x00, 0x00}},
      {{0x13, 0x08, 0x30, 0x06, 0x23, 0x59, 0x59}, {0x13, 0x08, 0x31, 0x07, 0x00, 0x00, 0x00}},
      {{0x13, 0x01, 0x01, 0x04, 0x00, 0x59, 0x59}, {0x13, 0x01, 0x01, 0x04, 0x01, 0x00, 0x00}},
      {{0x13, 0x01, 0x01, 0x04, 0x09, 0x09, 0x09}, {0x13, 0x01, 0x01, 0x04, 0x09, 0x09, 0x10}},
      {{0x13, 0x01, 0x01, 0x04, 0x19, 0x39, 0x59}, {0x13, 0x01, 0x01, 0x04, 0x19, 0x40, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before);
    // put() restarts the divider, so each row gets exactly one second whatever the row before left
    // behind.
    put(c.before);
    run_for(kSecond);
    EXPECT_EQ(get(), c.after);
  }
}

TEST_F(RtcTest, WritesAreIgnoredAndReportedWhileRtcenIsClear) {
  put({0x13, 0x01, 0x01, 0x04, 0x12, 0x00, 0x00});
  // Counted after put(), so only the four refused writes below can add to it.
  std::size_t before = diag.reports().size();
  wr(kBcdhour, 0x05);
  wr(kBcdyear, 0x99);
  wr(kTicnt, 0x80);
  wr(kRtcalm, 0x41);
  EXPECT_EQ(diag.reports().size(), before + 4);
  EXPECT_EQ(get(), (Date{0x13, 0x01, 0x01, 0x04, 0x12, 0x00, 0x00})) << "reads work with RTCEN clear";
  EXPECT_EQ(rd(kTicnt), 0u);
  EXPECT_EQ(rd(kRtcalm), 0u);
  // Had the refused 0x80 reached TICNT, its enable bit would have produced ticks in this time.
  run_for(2 * kSecond);
  EXPECT_TRUE(ticks.empty());
  wr(kRtccon, 0x1);
  wr(kBcdhour, 0x05);
  EXPECT_EQ(rd(kBcdhour), 0x05);
}

TEST_F(RtcTest, ClockResetMakesTheNextSecondAFullSecondAway) {
  run_for(700 * kMillisecond);
  // 300 ms of the running second are left here; the divider reset inside put() discards them.
  put({0x13, 0x01, 0x01, 0x04, 0x12, 0x00, 0x00});
  run_for(999 * kMillisecond);
  EXPECT_EQ(rd(kBcdsec), 0x00) << "without the reset the second would have come 300 ms in";
  run_for(kMillisecond);
  EXPECT_EQ(rd(kBcdsec), 0x01);
  wr(kRtccon, 0x1);  // access alone keeps the divider going
  run_for(kSecond);
  EXPECT_EQ(rd(kBcdsec), 0x02);
}

TEST_F(RtcTest, TickInterruptsEveryCountPlusOneOver128Seconds) {
  wr(kRtccon, 0x1);
  // Bit 7 enables the tick and the low seven bits are the count: (127 + 1) / 128 s is one second.
  wr(kTicnt, 0x80 | 127);
  run_for(3 * kSecond);
  EXPECT_EQ(ticks, (std::vector<Time>{kSecond, 2 * kSecond, 3 * kSecond}));
  ticks.clear();
  Time t0 = sched.now();
  // (15 + 1) / 128 s is 125 ms, hence eight ticks in the second that follows.
  wr(kTicnt, 0x80 | 15);  // 1/8 s
  run_for(kSecond);
  ASSERT_EQ(ticks.size(), 8u);
  EXPECT_EQ(ticks[0] - t0, 125 * kMillisecond);
  EXPECT_EQ(ticks[7] - t0, kSecond);
  // Bit 7 is clear, so ticking stops, yet the count still reads back.
  wr(kTicnt, 0x7f);  // rtc_close
  run_for(kSecond);
  EXPECT_EQ(ticks.size(), 8u);
  EXPECT_EQ(rd(kTicnt), 0x7f);
}

TEST_F(RtcTest, AlarmFiresWhenEveryEnabledFieldMatches) {
  put({0x13, 0x01, 0x01, 0x04, 0x12, 0x00, 0x00});
  Time t0 = sched.now();
  wr(kRtccon, 0x1);
  wr(kAlmsec, 0x30);
  wr(kAlmmin, 0x01);
  wr(kAlmhour, 0x07);  // not enabled: ignored
  // 0x40 is the global enable, bit 0 selects seconds and bit 1 minutes. From 12:00:00 the first
  // match is 12:01:30, 90 s after t0, and it does not recur within the four minutes run.
  wr(kRtcalm, 0x40 | 0x3);
  run_for(4 * 60 * kSecond);
  EXPECT_EQ(alarms, (std::vector<Time>{t0 + 90 * kSecond}));
  wr(kRtcalm, 0x01);  // field enabled, global enable off
  run_for(2 * 60 * kSecond);
  EXPECT_EQ(alarms.size(), 1u);
  // With seconds alone enabled, the two minutes from 12:06:00 contain 12:06:30 and 12:07:30, which
  // takes the total from 1 to 3.
  wr(kRtcalm, 0x40 | 0x01);  // every minute at :30
  run_for(2 * 60 * kSecond);
  EXPECT_EQ(alarms.size(), 3u);
  EXPECT_EQ(rd(kAlmday), 0x01) << "alarm day resets to 1";
  EXPECT_EQ(rd(kAlmmon), 0x01);
}

TEST_F(RtcTest, WordAccessesReachTheSameRegisters) {
  rtc.write(kRtccon, 0x1, 4);
  rtc.write(kBcdmin, 0x42, 4);
  EXPECT_EQ(rtc.read(kBcdmin, 4), 0x42u);
  EXPECT_EQ(rd(kBcdmin), 0x42);
  // The seconds field keeps seven bits, so 0xff is stored as 0x7f.
  rtc.write(kBcdsec, 0xff, 4);  // masked to the field, not BCD: reported
  EXPECT_EQ(rd(kBcdsec), 0x7f);
  EXPECT_FALSE(diag.reports().empty());
}

}  // namespace
}  // namespace sim::soc
