// Real-time clock: BCD conversions, writing and reading the time, and reads
// that straddle a change of second.
#include <array>
#include <cstdlib>
#include <set>

#include "parked_board.h"

namespace {

using namespace fwtest;

// rtc_time_t: sec, min, hour, mday, wday, mon, year.
using Record = std::array<std::uint8_t, 7>;

class Rtc : public ParkedBoard {
 public:
  void SetUp() override {
    ParkedBoard::SetUp();
    h.call("rtc_init");
  }
  void put(const Record& r) {
    std::memcpy(h.bytes(kData, 7), r.data(), 7);
    h.call("rtc_puttime", {kData});
  }
  Record get() {
    h.call("rtc_gettime", {kData + 16});
    Record r;
    std::memcpy(r.data(), h.bytes(kData + 16, 7), 7);
    return r;
  }
};

std::string show(const Record& r) {
  char b[64];
  std::snprintf(b, sizeof b, "%02u:%02u:%02u day %u wday %u mon %u year %u", r[2], r[1], r[0], r[3], r[4], r[5],
                r[6]);
  return b;
}

TEST_F(Rtc, BcdConversionsBothWays) {
  struct Case {
    std::uint32_t number, bcd;
  };
  for (Case c : {Case{0, 0x00}, Case{9, 0x09}, Case{10, 0x10}, Case{59, 0x59}, Case{99, 0x99}}) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(h.call("uint8_to_BCD", {c.number}), c.bcd);
    EXPECT_EQ(h.call("BCD_to_uint8", {c.bcd}), c.number);
  }
  EXPECT_EQ(h.call("uint8_to_BCD", {123}), 0x23u) << "the last two digits";
  EXPECT_EQ(h.call("BCD_to_uint8", {0x1a}), 20u) << "nibbles are not checked";
}

TEST_F(Rtc, InitialisedClockReadsTheStartDate) {
  EXPECT_EQ(show(get()), show(Record{0, 0, 0, 1, 4, 1, 13}));
}

TEST_F(Rtc, TimeWrittenReadsBackAndRuns) {
  const Record cases[] = {{58, 34, 12, 31, 7, 12, 99}, {0, 0, 0, 1, 1, 1, 0}, {5, 9, 23, 28, 2, 2, 24}};
  for (const Record& r : cases) {
    SCOPED_TRACE(show(r));
    put(r);
    EXPECT_EQ(show(get()), show(r));
  }
  put(Record{10, 0, 12, 1, 4, 1, 13});
  idle_for(ms(2500));
  EXPECT_EQ(show(get()), show(Record{12, 0, 12, 1, 4, 1, 13}));
}

// Reads at a fine step around a change of second that carries into the hour,
// or all the way into the year, so that some reads run while the registers
// change: each must give one time or the other, never a mix.
TEST_F(Rtc, ReadAcrossACarryNeverMixesTwoTimes) {
  struct Case {
    Record before, after;
  };
  const Case cases[] = {{{59, 59, 0, 15, 3, 6, 21}, {0, 0, 1, 15, 3, 6, 21}},
                        {{59, 59, 23, 31, 5, 12, 99}, {0, 0, 0, 1, 6, 1, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(show(c.before));
    put(c.before);
    const Time written = h.now();  // the second restarts whole here
    idle_for(ms(998));

    std::set<std::string> seen;
    while (h.now() < written + ms(1003)) {
      const std::string t = show(get());
      EXPECT_TRUE(t == show(c.before) || t == show(c.after)) << t;
      seen.insert(t);
      idle_for(us(1) / 4);
    }
    EXPECT_EQ(seen.size(), 2u) << "the reads did not cross the change";
  }
}

TEST_F(Rtc, TickInterruptsEveryCountPlusOneOver128SecondsUntilClosed) {
  constexpr std::uint32_t kBitTick = 1u << 20, kTicnt = 0x01d7008c;
  set_irq(true);
  struct Case {
    std::uint32_t tick_count;
    Time window;
    std::uint32_t expected;
  };
  for (Case c : {Case{0, s(1), 128}, Case{15, s(1), 8}, Case{127, s(3), 3}}) {
    SCOPED_TRACE("tick_count " + std::to_string(c.tick_count));
    h.call("rtc_open", {counting_handler(kBitTick), c.tick_count});
    idle_for(c.window);
    h.call("rtc_close");
    const std::uint32_t n = handled();
    idle_for(s(1));
    EXPECT_LE(std::abs(static_cast<int>(n) - static_cast<int>(c.expected)), 1) << n << " ticks";
    EXPECT_EQ(handled(), n) << "ticks after rtc_close";
    EXPECT_EQ(read_reg(kTicnt) & 0xff, 0x7fu);
  }
}

}  // namespace
