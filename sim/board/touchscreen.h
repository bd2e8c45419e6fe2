#pragma once
// The resistive touchscreen over the LCD. Port E pins 7..4 switch its plates:
//   1011 standby: the plates are joined through the pen-down sense, so a touch
//        pulls port G pin 2 (EINT2) low;
//   0110 X plate powered: the touch point's X voltage appears on AIN1;
//   1001 Y plate powered: the touch point's Y voltage appears on AIN0.
// Any other pattern, or no touch, leaves both inputs at 0 V and pin G2 to its
// pull-up. The panel is a real one, not a perfect one: the raw X reading
// grows left to right and the raw Y reading bottom to top, spanning about
// 100..900 over the visible area, each edge off by a per-board amount, and
// every sample carries a few counts of noise. Offsets and noise come from
// the board's seed, so a run is repeatable.
#include <array>
#include <functional>
#include <cstdint>
#include <random>
#include <vector>

#include "core/scheduler.h"
#include "core/signals.h"

namespace sim::board {

class Touchscreen {
 public:
  static constexpr int kWidth = 320, kHeight = 240;  // the LCD under it, in pixels
  static constexpr int kNominalLow = 100, kNominalHigh = 900;
  static constexpr int kEdgeSpread = 20;  // per-board offset of each edge, counts
  static constexpr int kNoise = 2;        // per-sample noise, +- counts

  enum class Plates { kStandby, kMeasureX, kMeasureY, kOther };

  // Raw readings at the edges of the visible area (counts of a 10-bit ADC).
  struct Edges {
    double left, right, bottom, top;
  };

  // `plates` are port E pins 4, 5, 6, 7; `pen` is port G pin 2.
  Touchscreen(Scheduler& sched, std::array<Pin*, 4> plates, Pin& pen, std::uint64_t seed);

  // Who touches: someone outside the board (a user, a script), or the
  // machine's own simulated person, whose touches are no input of a session.
  enum class Hand { kOutside, kOperator };
  // Pen down at the centre of screen pixel (x, y); (0, 0) is the top left.
  // A new touch or a release replaces a timed one still held.
  void touch(int x, int y);
  // The same, lifted again after `hold` of virtual time.
  void touch_for(int x, int y, Time hold, Hand hand = Hand::kOutside);
  void release();
  // Told of every touch and release from outside (hold kNever: until released),
  // not of the lifts that end a hold.
  using InputListener = std::function<void(bool down, int x, int y, Time hold)>;
  void on_input(InputListener f) { input_listeners_.push_back(std::move(f)); }
  bool touched() const { return touched_; }
  // Where the pen is, or was last.
  int contact_x() const { return x_; }
  int contact_y() const { return y_; }

  // Noise of each sample, +- counts (kNoise unless changed): 0 gives a quiet panel.
  void set_noise(int counts) { noise_ = counts; }
  // The contact, its pending release, and the panel's noise generator.
  void state(StateIo& io) { io(lift_, edges_, rng_, noise_, touched_, x_, y_); }

  Plates plates() const;
  const Edges& edges() const { return edges_; }
  // Noise-free raw readings of a pixel.
  double raw_x(int x) const;
  double raw_y(int y) const;

  // The analogue inputs, as fractions of AVREF: connect them to AIN1 and AIN0.
  double ain_x();
  double ain_y();

 private:
  void update_pen();
  double noisy(double counts);
  void put(int x, int y);
  void lift();
  void tell(bool down, int x, int y, Time hold);

  std::array<Pin*, 4> plates_;
  Pin& pen_;
  Event lift_;
  Edges edges_;
  std::mt19937_64 rng_;
  int noise_ = kNoise;
  bool touched_ = false;
  int x_ = 0, y_ = 0;
  std::vector<InputListener> input_listeners_;
};

}  // namespace sim::board
