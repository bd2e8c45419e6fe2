#pragma once
// Stands in for the person at the board while the firmware calibrates the
// touchscreen at start-up. A few times a virtual second it looks at the
// panel; when it sees a target (a 6 x 6 square outline on a clear
// background) it touches the target's centre, holds as a finger would, and
// lifts. It touches each target once: the same square is touched again only
// after it has gone from the screen. Once it has touched and no target has
// shown for a while, its job is done and it stops looking.
#include <cstdint>
#include <functional>
#include <optional>

#include "board/touchscreen.h"
#include "core/scheduler.h"
#include "machine/hold.h"

namespace sim {

class CalibrationOperator {
 public:
  static constexpr Time kLookEvery = 100 * kMillisecond;
  static constexpr Time kHold = kDefaultHold;
  static constexpr Time kDoneAfter = 5 * kSecond;  // without a target, after the last touch
  static constexpr int kTargetSide = 6;
  static constexpr std::uint8_t kDarkFrom = 8;  // grey levels 8..15 look dark

  struct Target {
    int x, y;  // top-left pixel of the outline
    bool operator==(const Target&) const = default;
  };

  struct Point {
    int x, y;
  };

  // What the panel shows: width x height grey levels, row-major, 0 lightest,
  // or nullptr while it is blank.
  using Picture = std::function<const std::uint8_t*()>;
  // Where the finger lands for the n-th touch (from 0) of a target; the
  // default is the target's centre. Tests use it to miss on purpose.
  using Aim = std::function<Point(const Target&, int n)>;

  CalibrationOperator(Scheduler& sched, board::Touchscreen& ts, Picture picture, Aim aim = {});

  static Point centre(const Target& t);

  bool done() const { return done_; }
  // Called once the job is done and it stops looking.
  void on_done(std::function<void()> f) { on_done_ = std::move(f); }
  int touches() const { return touches_; }
  void state(StateIo& io) { io(look_, last_, last_touch_, touches_, done_); }

  // The one target on a picture; nullopt when there is none or more than one.
  static std::optional<Target> find_target(const std::uint8_t* levels, int width, int height);

 private:
  void look();

  Scheduler& sched_;
  board::Touchscreen& ts_;
  Picture picture_;
  Aim aim_;
  Event look_;
  std::optional<Target> last_;  // touched, and still on screen at the last look
  Time last_touch_ = 0;
  int touches_ = 0;
  bool done_ = false;
  std::function<void()> on_done_;
};

}  // namespace sim
