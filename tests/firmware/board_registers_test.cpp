// Every register of a board the firmware is using: what a side-effect-free
// read declares is what the model does. Until the time its peek gives, or
// the next event if that comes first, a register reads the same; at that
// time only its moving bits change. The wait fast-forward trusts exactly
// this, and a wrong declaration would skip a wait past its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness.h"
#include "inputs.h"
#include "screen.h"

namespace {

using harness::Harness;
using harness::ms;
using sim::Device;
using sim::Time;

struct Peeked {
  const Device* device;
  std::uint32_t offset;
  Device::Peek first;
};

// One look at the registers at one moment, and the checks at the times they
// declare, in time order; the board's time moves but nothing runs and no
// event fires, so nothing but time changes what they read.
void check_declared_holds(Harness& h, const std::string& moment) {
  SCOPED_TRACE(moment);
  sim::Board& b = h.board();
  const Time t0 = b.now(), next_event = b.sched.next_due();
  const Time horizon = std::min(next_event, t0 + sim::kSecond);
  std::vector<Peeked> peeked;
  for (const Device* d : b.bus.devices())
    for (std::uint32_t off = 0; off < d->size(); off += 4)
      if (d->register_name(off))
        if (std::optional<Device::Peek> p = d->peek(off, 4)) peeked.push_back({d, off, *p});
  ASSERT_GT(peeked.size(), 50u) << "the board's registers";

  struct Check {
    Time at;
    const Peeked* reg;
    bool changed;  // at its holds time: only moving bits may differ
  };
  std::vector<Check> checks;
  for (const Peeked& p : peeked) {
    Time until = std::min(p.first.holds, horizon);
    if (until > t0) checks.push_back({until - 1, &p, false});
    if (p.first.holds < horizon && p.first.holds > t0) checks.push_back({p.first.holds, &p, true});
  }
  std::stable_sort(checks.begin(), checks.end(), [](const Check& a, const Check& c) { return a.at < c.at; });
  for (const Check& c : checks) {
    b.sched.advance_to(c.at);
    ASSERT_EQ(b.sched.next_due(), next_event) << "no event fired";
    std::optional<Device::Peek> now = c.reg->device->peek(c.reg->offset, 4);
    std::string name = c.reg->device->name() + "." + c.reg->device->register_name(c.reg->offset);
    ASSERT_TRUE(now) << name << " could be read without effect, then not";
    std::uint32_t differ = now->value ^ c.reg->first.value;
    if (c.changed) {
      EXPECT_EQ(differ & ~c.reg->first.moving, 0u)
          << name << " at its holds time changed bits it did not say move: " << sim::hex(differ);
    } else {
      EXPECT_EQ(differ, 0u) << name << " changed " << sim::to_seconds(c.at - t0) << " s after the peek, before "
                            << (c.reg->first.holds < horizon ? "the time it said it holds" : "any event");
    }
  }
}

TEST(BoardRegisters, EachDeclaredHoldIsWhatTheModelDoes) {
  Harness h;
  h.run_for(ms(300));
  check_declared_holds(h, "calibrating");
  ASSERT_TRUE(harness::wait_text(h, 19, 32, 2, "12:00:0", harness::s(20)));
  h.run_for(ms(1500));
  check_declared_holds(h, "the main screen, the sensors ticking");
  // The recorder's short slot: the start sound, 3 s later the recording,
  // then a press to choose and one to play it back (both through the DMA).
  harness::touch(h, 252, 180);
  ASSERT_TRUE(harness::wait_text(h, 220, 190, 2, "15s", harness::s(3)));
  h.run_for(ms(100));
  harness::button(h, harness::Button::kLeft);
  h.run_for(ms(300));
  check_declared_holds(h, "the start sound playing");
  h.run_for(ms(3700));
  check_declared_holds(h, "recording");
  h.run_for(ms(3000));
  harness::button(h, harness::Button::kLeft);
  h.run_for(ms(400));
  harness::button(h, harness::Button::kLeft);
  h.run_for(ms(300));
  check_declared_holds(h, "playing back");
}

}  // namespace
