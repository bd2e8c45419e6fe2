/*
 * Models a touch as a contact point from which the pen line and two voltages follow, depending on
 * how the four plate pins are set. A change of contact or plates goes through update_pen(), while
 * ain_x() and ain_y() work out their voltage when asked. One generator gives both the edge offsets
 * and the sample noise, so the order of draws matters.
 */
#include "board/touchscreen.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace sim::board {

namespace {
constexpr double kFullScale = 1023.0;
// Pins 7..4 of port E for each plate set-up.
constexpr unsigned kStandbyPattern = 0xb, kMeasureXPattern = 0x6, kMeasureYPattern = 0x9;
}  // namespace

Touchscreen::Touchscreen(Scheduler& sched, std::array<Pin*, 4> plates, Pin& pen, std::uint64_t seed)
    : plates_(plates), pen_(pen), lift_(sched, [this] { lift(); }), rng_(seed) {
  // The order of the four draws belongs to the seed: swapping two of them gives the same seed
  // another panel. Low edges land in 80..120, high ones in 880..920.
  std::uniform_int_distribution<int> offset(-kEdgeSpread, kEdgeSpread);
  edges_.left = kNominalLow + offset(rng_);
  edges_.right = kNominalHigh + offset(rng_);
  edges_.bottom = kNominalLow + offset(rng_);
  edges_.top = kNominalHigh + offset(rng_);
  for (Pin* p : plates_) p->on_change([this](bool) { update_pen(); });
  update_pen();
}

void Touchscreen::tell(bool down, int x, int y, Time hold) {
  for (auto& f : input_listeners_) f(down, x, y, hold);
}

void Touchscreen::touch(int x, int y) {
  // put() throws for a point off the screen before it changes anything, so listeners hear only of
  // valid touches.
  put(x, y);
  tell(true, x, y, kNever);
}

void Touchscreen::put(int x, int y) {
  if (x < 0 || x >= kWidth || y < 0 || y >= kHeight)
    throw std::out_of_range("touchscreen: (" + std::to_string(x) + ", " + std::to_string(y) + ") is off the screen");
  // A lift still pending from an earlier timed touch would end this one early.
  lift_.cancel();
  touched_ = true;
  x_ = x;
  y_ = y;
  update_pen();
}

void Touchscreen::touch_for(int x, int y, Time hold, Hand hand) {
  put(x, y);
  // Must follow put(), which cancels lift_.
  lift_.schedule_in(hold);
  if (hand == Hand::kOutside) tell(true, x, y, hold);
}

void Touchscreen::release() {
  lift();
  tell(false, x_, y_, 0);
}

void Touchscreen::lift() {
  lift_.cancel();
  touched_ = false;
  update_pen();
}

Touchscreen::Plates Touchscreen::plates() const {
  unsigned pattern = 0;
  // plates_[0] is pin 4 and gives bit 0, so pins 7..4 at 0110 give 6, the X measurement.
  for (std::size_t i = 0; i < plates_.size(); ++i) pattern |= (plates_[i]->level() ? 1u : 0u) << i;
  switch (pattern) {
    case kStandbyPattern: return Plates::kStandby;
    case kMeasureXPattern: return Plates::kMeasureX;
    case kMeasureYPattern: return Plates::kMeasureY;
    default: return Plates::kOther;
  }
}

double Touchscreen::raw_x(int x) const {
  // The 0.5 takes the pixel's centre: with nominal edges, x = 0 gives 100 + 800 * 0.5 / 320 =
  // 101.25.
  return edges_.left + (edges_.right - edges_.left) * (x + 0.5) / kWidth;
}

double Touchscreen::raw_y(int y) const {
  // Taken down from the top edge because y grows downwards: with nominal edges, y = 0 gives about
  // 898.3.
  return edges_.top - (edges_.top - edges_.bottom) * (y + 0.5) / kHeight;
}

double Touchscreen::ain_x() {
  if (!touched_ || plates() != Plates::kMeasureX) return 0.0;
  return noisy(raw_x(x_)) / kFullScale;
}

double Touchscreen::ain_y() {
  if (!touched_ || plates() != Plates::kMeasureY) return 0.0;
  return noisy(raw_y(y_)) / kFullScale;
}

double Touchscreen::noisy(double counts) {
  // Returns before the draw, so a quiet panel does not advance the generator.
  if (noise_ == 0) return counts;
  std::uniform_int_distribution<int> noise(-noise_, noise_);
  return std::clamp(counts + noise(rng_), 0.0, kFullScale);
}

void Touchscreen::update_pen() {
  // A measuring pattern lets go of the pen line even while the pen is down; going back to standby
  // pulls it low again.
  if (touched_ && plates() == Plates::kStandby)
    pen_.drive(false);
  else
    pen_.release();
}

}  // namespace sim::board
