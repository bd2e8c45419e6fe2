/*
 * Plays the person who answers the calibration screen. A repeating scheduler event calls look(),
 * which fetches the picture, has find_target() search it for a single square, and touches that
 * square unless it is the one touched last. last_ carries this memory from look to look, and each
 * look books the next until a quiet spell after the last touch ends the job.
 */
#include "machine/calibration_operator.h"

namespace sim {

namespace {
constexpr int kWidth = board::Touchscreen::kWidth, kHeight = board::Touchscreen::kHeight;
constexpr int kSide = CalibrationOperator::kTargetSide;
constexpr int kCentre = (kSide - 1) / 2;  // pixel 2 of 0..5: the square's middle lies on its right edge

class View {
 public:
  View(const std::uint8_t* levels, int width, int height) : p_(levels), w_(width), h_(height) {}
  // Has no bounds check, so x and y must lie on the picture; clear() sees to that before it asks.
  bool dark(int x, int y) const { return p_[y * w_ + x] >= CalibrationOperator::kDarkFrom; }
  // Off-screen counts as clear: a target may sit in a corner.
  bool clear(int x, int y) const { return x < 0 || y < 0 || x >= w_ || y >= h_ || !dark(x, y); }
  int width() const { return w_; }
  int height() const { return h_; }

 private:
  const std::uint8_t* p_;
  int w_, h_;
};

// Three tests make a target: all four edges dark, the inner 4 x 4 pixels clear, and the ring just
// outside, at offsets -1 and 6, clear. The ring keeps a piece of a larger drawing from passing.
bool is_target(const View& v, int x0, int y0) {
  for (int i = 0; i < kSide; ++i)
    if (!v.dark(x0 + i, y0) || !v.dark(x0 + i, y0 + kSide - 1) || !v.dark(x0, y0 + i) || !v.dark(x0 + kSide - 1, y0 + i))
      return false;
  for (int y = 1; y < kSide - 1; ++y)
    for (int x = 1; x < kSide - 1; ++x)
      if (!v.clear(x0 + x, y0 + y)) return false;
  for (int i = -1; i <= kSide; ++i)
    if (!v.clear(x0 + i, y0 - 1) || !v.clear(x0 + i, y0 + kSide) || !v.clear(x0 - 1, y0 + i) ||
        !v.clear(x0 + kSide, y0 + i))
      return false;
  return true;
}
}  // namespace

CalibrationOperator::CalibrationOperator(Scheduler& sched, board::Touchscreen& ts, Picture picture, Aim aim)
    : sched_(sched), ts_(ts), picture_(std::move(picture)), aim_(std::move(aim)), look_(sched, [this] { look(); }) {
  look_.schedule_in(kLookEvery);
}

CalibrationOperator::Point CalibrationOperator::centre(const Target& t) { return {t.x + kCentre, t.y + kCentre}; }

std::optional<CalibrationOperator::Target> CalibrationOperator::find_target(const std::uint8_t* levels, int width,
                                                                           int height) {
  if (!levels) return std::nullopt;
  View v(levels, width, height);
  std::optional<Target> found;
  for (int y = 0; y + kSide <= height; ++y)
    for (int x = 0; x + kSide <= width; ++x) {
      if (!v.dark(x, y) || !v.dark(x + kSide - 1, y + kSide - 1) || !is_target(v, x, y)) continue;
      if (found) return std::nullopt;  // which one? a person would not know either
      found = Target{x, y};
    }
  return found;
}

void CalibrationOperator::look() {
  std::optional<Target> t = find_target(picture_(), kWidth, kHeight);
  if (!t) last_.reset();
  // A new target seen while a finger is still down leaves last_ as it was, so a later look can
  // touch it.
  if (t && t != last_ && !ts_.touched()) {
    Point p = aim_ ? aim_(*t, touches_) : centre(*t);
    ts_.touch_for(p.x, p.y, kHold, board::Touchscreen::Hand::kOperator);
    last_ = t;
    last_touch_ = sched_.now();
    ++touches_;
  }
  // Before the first touch the wait has no limit, since the firmware may take its time to draw a
  // target. Returning without booking another look is what ends the polling.
  if (touches_ > 0 && !t && sched_.now() - last_touch_ >= kDoneAfter) {
    done_ = true;
    if (on_done_) on_done_();
    return;
  }
  look_.schedule_in(kLookEvery);
}

}  // namespace sim
