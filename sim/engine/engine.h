#pragma once
// The one driver of a board. Everything that runs the simulated board goes
// through here: the program's paced loop, scripts, the web page's controls,
// the debugger and the tests. It owns the machine (a fresh one on restart),
// the run state (running, paused, halted), breakpoints and watchpoints, and
// tells subscribers of what the board puts out: console bytes, new panel
// pictures, speaker frames and stops. Other threads talk to it through
// posted jobs and a few flags; everything else happens on the engine thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/speed.h"
#include "machine/machine.h"

namespace sim {

class Engine {
 public:
  struct Config {
    std::string image;
    Machine::Options machine;
    // Readies each fresh board before it runs (preloaded files, taps).
    std::function<void(Machine&)> prepare;
  };

  enum class State { Running, Paused, Halted };

  // Why a run returned.
  struct Outcome {
    enum Why { Time, Condition, Woken, Break, Stopped, Quit } why = Time;
    Cpu::BreakEvent brk;  // for Break
  };

  // Loads the image and boots the board; throws ImageError.
  explicit Engine(Config config);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  Machine& machine() { return *machine_; }
  Board& board() { return machine_->board(); }
  Time now() const { return machine_->board().now(); }
  std::uint64_t generation() const { return generation_; }  // boards booted so far
  // The virtual time the board before the last restart() had reached.
  Time previous_board_end() const { return previous_end_; }

  // ---- engine thread ------------------------------------------------------
  Outcome run_until(Time t);
  Outcome run_for(Time d) { return run_until(now() + d); }
  // Runs to `t`, or until output_changed() is called: then to the next block
  // boundary, where it returns Woken.
  Outcome run_until_output(Time t);
  // Runs until pred() holds: it is checked when the board puts something out
  // (a console byte, a new picture) and at least every `poll`, for callers
  // whose predicates read what no output tells of (the tests' globals).
  // Scripts wait with run_until_output, on what they look at alone.
  Outcome run_until(const std::function<bool()>& pred, Time timeout, Time poll = kMillisecond);
  // Resumes a paused board for `instructions`, after which it pauses again
  // with a Steps break (or earlier, at a breakpoint or a stop).
  void step(std::uint64_t instructions);
  // A fresh board booted from the same image and configuration; breakpoints,
  // watchpoints and subscribers stay.
  void restart();
  // The board as a snapshot's state holds it (Machine::load_state: throws
  // StateError, the board left as it was); the frame and restore
  // subscribers hear of it.
  void load_state(const std::vector<std::uint8_t>& state);
  // The same, for the board going back in its own past (reverse execution):
  // only the picture's subscribers hear of it, and inputs it is given while
  // `replaying` are the past's own (see History), not new ones.
  void rewind_to_state(const std::vector<std::uint8_t>& state);
  bool replaying() const { return replaying_; }
  void set_replaying(bool on) { replaying_ = on; }
  // The debugger's break- and watchpoints on the core again, after a run without them.
  void reapply_points() { apply_points(); }

  // Something a waiting predicate looks at changed: it is checked at the
  // next block boundary, as after a console byte or a new picture.
  void output_changed();

  int add_breakpoint(std::uint32_t address);
  int add_watchpoint(std::uint32_t address, std::uint32_t length, Cpu::Watch kind);
  bool remove(int id);
  void clear_breakpoints();
  // Faults (undefined instructions, aborts) stop the run before their
  // exception, as a break does (a debugger is looking); kept across restarts.
  void set_catch_faults(bool on);

  // The paced loop of the interactive program. Each slice runs through
  // `run_slice` (a script's timeline, or plain run_until); `between` is
  // called after each (host endpoints); it ends at `limit`, when `done`
  // says so, on quit(), or when the board stops and `stay_on_stop` is false.
  struct Serve {
    Time limit = kNever;
    std::function<void(Time end)> run_slice;
    std::function<void()> between;
    std::function<bool()> done;
    bool stay_on_stop = false;
  };
  void serve(const Serve& s);

  // ---- any thread ---------------------------------------------------------
  void post(std::function<void()> job);
  void pause();
  void resume();
  // 0 (or anything not above 0): as fast as the host can; else held to kMinSpeed..kMaxSpeed.
  void set_speed(double factor);
  double speed() const { return speed_.load(); }
  void quit();
  bool quitting() const { return quit_.load(); }
  State state() const { return state_.load(); }
  // Virtual time per wall time over the last stretch of running.
  double measured_speed() const { return measured_speed_.load(); }

  // ---- subscribers (called on the engine thread) --------------------------
  void on_uart(std::function<void(std::uint8_t byte, bool garbled)> f) { uart_subs_.push_back(std::move(f)); }
  // A new picture on the panel (or the panel going blank or lit).
  void on_frame(std::function<void()> f) { frame_subs_.push_back(std::move(f)); }
  void on_audio(std::function<void(soc::AudioFrame, double hz)> f) { audio_subs_.push_back(std::move(f)); }
  // The board stopped for good (halt, main returned).
  void on_stop(std::function<void(const std::string& reason, std::uint32_t pc)> f) {
    stop_subs_.push_back(std::move(f));
  }
  // A breakpoint, watchpoint or finished step paused the board.
  void on_break(std::function<void(const Cpu::BreakEvent&)> f) { break_subs_.push_back(std::move(f)); }
  // The board is about to be replaced by restart(): what it put out can still be read.
  void on_retire(std::function<void(Machine&)> f) { retire_subs_.push_back(std::move(f)); }
  void on_restart(std::function<void(Machine&)> f) { restart_subs_.push_back(std::move(f)); }
  void on_restore(std::function<void(Machine&)> f) { restore_subs_.push_back(std::move(f)); }
  // After each slice of serve(), with the board between two runs.
  void on_slice(std::function<void()> f) { slice_subs_.push_back(std::move(f)); }

 private:
  void boot();
  void wire();
  void apply_points();
  bool drain_jobs();  // whether there were any
  void interrupt();
  Outcome settle();
  bool wait_for_work(std::chrono::milliseconds max, bool expect_more = false);
  void note_stop();

  Config config_;
  std::unique_ptr<Machine> machine_;
  std::uint64_t generation_ = 0;
  Time previous_end_ = 0;
  bool stop_noted_ = false;
  bool replaying_ = false;

  struct Point {
    int id;
    bool watch;
    std::uint32_t address, length;
    Cpu::Watch kind;
  };
  std::vector<Point> points_;
  int next_id_ = 1;
  bool catch_faults_ = false;

  std::atomic<State> state_{State::Running};
  std::atomic<bool> paused_{false}, quit_{false};
  std::atomic<double> speed_{0}, measured_speed_{0};
  std::atomic<bool> repace_{true};
  // While a predicate waits, an output stops the run so that it is checked at once.
  bool watching_outputs_ = false, output_seen_ = false;

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;

  std::vector<std::function<void(std::uint8_t, bool)>> uart_subs_;
  std::vector<std::function<void()>> frame_subs_;
  std::vector<std::function<void(soc::AudioFrame, double)>> audio_subs_;
  std::vector<std::function<void(const std::string&, std::uint32_t)>> stop_subs_;
  std::vector<std::function<void(const Cpu::BreakEvent&)>> break_subs_;
  std::vector<std::function<void(Machine&)>> retire_subs_, restart_subs_, restore_subs_;
  std::vector<std::function<void()>> slice_subs_;
};

}  // namespace sim
