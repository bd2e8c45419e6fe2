#include "core/scheduler.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/duration.h"

namespace sim {
namespace {

TEST(Scheduler, FiresInTimeOrderWithTiesInArmingOrder) {
  Scheduler s;
  std::vector<int> order;
  Event a(s, [&] { order.push_back(1); }), b(s, [&] { order.push_back(2); }), c(s, [&] { order.push_back(3); });
  c.schedule_at(30);
  a.schedule_at(10);
  b.schedule_at(10);
  s.advance_to(100);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(s.now(), 100u);
}

TEST(Scheduler, RearmingReplacesAndCancelDrops) {
  Scheduler s;
  int fired = 0;
  Time at = 0;
  Event e(s, [&] {
    ++fired;
    at = s.now();
  });
  e.schedule_at(50);
  e.schedule_at(70);
  s.advance_to(60);
  EXPECT_EQ(fired, 0);
  s.advance_to(80);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(at, 70u);
  e.schedule_in(5);
  e.cancel();
  s.advance_to(1000);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(s.next_due(), kNever);
}

TEST(Scheduler, AnEventMayRearmItselfPeriodically) {
  Scheduler s;
  int ticks = 0;
  Event* self = nullptr;
  Event e(s, [&] {
    ++ticks;
    self->schedule_in(10);
  });
  self = &e;
  e.schedule_at(10);
  s.advance_to(100);
  EXPECT_EQ(ticks, 10);
}

TEST(Duration, ParsesWhatPeopleWrite) {
  struct Case {
    const char* text;
    std::optional<Time> want;
  } cases[] = {{"10s", 10 * kSecond}, {"250ms", 250 * kMillisecond}, {"1.5s", 1500 * kMillisecond},
               {"20us", 20 * kMicrosecond}, {"2min", 120 * kSecond}, {"", std::nullopt}, {"5", std::nullopt},
               {"ms", std::nullopt}, {"-1s", std::nullopt}, {"3 s", std::nullopt},
               // Beyond 2^63 ps the value must still come out right, and past Time's range not at all.
               {"10000000s", 10000000 * kSecond}, {"1e8s", std::nullopt}, {"nans", std::nullopt},
               {"infs", std::nullopt}, {"10000001s", std::nullopt},
               // Plain decimals only, in units up to hours; a leading zero is no octal.
               {"1h", 3600 * kSecond}, {"1.5min", 90 * kSecond}, {"050ms", 50 * kMillisecond},
               {"0.1s", 100 * kMillisecond}, {".5ms", 500 * kMicrosecond}, {"0.0000000000004s", 0},
               {"0.0000000000006s", 1}, {"0x10s", std::nullopt}, {"+1s", std::nullopt},
               {"1e3ms", std::nullopt}, {" 1s", std::nullopt}, {"1s ", std::nullopt}, {".s", std::nullopt},
               // The clock's own unit, as a recorded session writes a hold that is no whole nanosecond.
               {"149999999997ps", 149999999997}, {"1.5ps", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_duration(c.text), c.want);
  }
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

// A model may go away with its event still armed (a host-side helper that is
// stopped, for one); the queue must forget it, and its slot serve another.
TEST(Scheduler, AnEventDestroyedWhileArmedNeverFires) {
  Scheduler s;
  int fired = 0;
  {
    Event gone(s, [&] { fired += 100; });
    gone.schedule_at(10);
  }
  Event later(s, [&] { ++fired; });
  later.schedule_at(20);
  s.advance_to(50);
  EXPECT_EQ(fired, 1);
}

}  // namespace
}  // namespace sim
