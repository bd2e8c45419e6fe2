#pragma once
// The board's past, for running it backwards: snapshots taken as the run
// goes, and every input from outside the board with its virtual time. To be
// at an earlier instruction count, the board restores the last snapshot
// before it and runs forward to that count; the inputs that came meanwhile
// come again at their times, so the replay is the run that was. Running on
// from there, the recorded inputs keep coming until the board is back where
// the run had got to; a new input from outside before that point ends the
// recorded future there.
//
// Bounded: a snapshot is taken once the count has moved `interval` on and at
// least `spacing` of wall time has passed since the last one (compressed,
// about 0.7 MB for this firmware), and one shortly before each place the
// board goes back to; when they take more than `max_bytes`, every other one
// goes and the interval doubles, so the history keeps its start and replays
// get longer instead.
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/engine.h"

namespace sim {

class History {
 public:
  struct Limits {
    std::uint64_t interval = 10'000'000;  // instructions, about a second of the watch's time
    std::chrono::milliseconds spacing{500};  // a snapshot costs some 40 ms of the host
    std::size_t max_bytes = 256u << 20;
  };

  // Starts with a snapshot of the board as it is now.
  History(Engine& e, Limits limits);
  explicit History(Engine& e) : History(e, Limits{}) {}
  ~History();
  History(const History&) = delete;
  History& operator=(const History&) = delete;

  // On the engine thread, with the board between two runs: after each slice
  // of the engine's serve() (it listens), and at each stop of the debugger.
  void note();
  // The earliest count the board can go back to.
  std::uint64_t begin() const;
  std::size_t bytes() const { return bytes_; }
  std::size_t snapshots() const { return snaps_.size(); }

  // The board at instruction count `target` (from begin() to now), stopped
  // there as after a step; false, and the board unchanged, outside that.
  bool go_to(std::uint64_t target);

  // Back to the last break- or watchpoint hit before now (a watchpoint: to
  // before the access). None in the whole history: the board at begin(),
  // and `found` false.
  struct Hit {
    bool found = false;
    Cpu::BreakEvent brk;
  };
  Hit back_to_break();

 private:
  struct Snap {
    std::uint64_t count;
    std::size_t inputs;  // inputs logged before it was taken
    std::vector<std::uint8_t> packed;
  };
  struct Input {
    Time at;
    enum Device { Touch, Key, Button, Uart } device;
    bool down;
    int a, b;  // x and y; key code; button
    Time hold;
    std::uint8_t byte;
  };
  void attach(Machine& m);
  void reset();
  void take();
  void log(const Input& in);
  void apply(const Input& in);
  void replay_due();
  void arm_next();
  void restore(const Snap& s);
  const Snap* before(std::uint64_t count) const;
  bool run_to(std::uint64_t target, bool stop_at_points, std::vector<std::pair<std::uint64_t, Cpu::BreakEvent>>* hits);
  void thin();

  Engine& engine_;
  Limits limits_;
  std::shared_ptr<History*> self_;
  std::vector<Snap> snaps_;
  std::size_t bytes_ = 0;
  std::chrono::steady_clock::time_point last_taken_;
  std::vector<Input> inputs_;
  std::size_t next_ = 0;  // the first input not yet given to the board
  std::unique_ptr<Event> replay_;
  bool replaying_ = false;
};

}  // namespace sim
