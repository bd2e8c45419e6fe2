#include "engine/engine.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace sim {

namespace {
using WallClock = std::chrono::steady_clock;
// Virtual time run between two looks at the host: short while paced to the
// wall clock (inputs reach the board soon), longer when running flat out.
constexpr Time kPacedSlice = 2 * kMillisecond;
constexpr Time kFlatOutSlice = 20 * kMillisecond;
constexpr auto kSpeedWindow = std::chrono::milliseconds(500);
constexpr auto kJobSpin = std::chrono::microseconds(200);
// Below speed 10 a paced slice is shortened to last this long on the wall
// clock; so at every speed a slice's end lies near, and one due further
// ahead than kClockJump means the clock jumped.
constexpr double kMaxSliceWallSeconds = 0.02;
constexpr auto kClockJump = std::chrono::seconds(1);

Time paced_slice(double factor) {
  double slice = factor * kMaxSliceWallSeconds * static_cast<double>(kSecond);
  if (slice >= static_cast<double>(kPacedSlice)) return kPacedSlice;
  return std::max(static_cast<Time>(slice), kMicrosecond);
}
}  // namespace

Engine::Engine(Config config) : config_(std::move(config)) { boot(); }

Engine::~Engine() = default;

// The machine is built and prepared outside the lock, and if that throws the old one stays in
// place. wire() and apply_points() reach the board through machine_, so they must follow the swap.
void Engine::boot() {
  auto m = std::make_unique<Machine>(config_.image, config_.machine);
  if (config_.prepare) config_.prepare(*m);
  {
    std::lock_guard<std::mutex> l(mu_);
    machine_ = std::move(m);
  }
  ++generation_;
  stop_noted_ = false;
  wire();
  apply_points();
}

// Requests one break per wait: output_seen_ stays set until the predicate loop clears it, so a
// burst of console bytes costs a single request.
void Engine::output_changed() {
  if (!watching_outputs_ || output_seen_) return;
  output_seen_ = true;
  machine_->board().cpu.request_break();
}

// The new board's outputs reach the engine's subscribers.
void Engine::wire() {
  Machine& m = *machine_;
  auto wake = [this] { output_changed(); };
  m.on_uart0([this, wake](std::uint8_t b, bool garbled) {
    for (auto& f : uart_subs_) f(b, garbled);
    wake();
  });
  m.board().lcd_panel.on_change([this, wake] {
    for (auto& f : frame_subs_) f();
    wake();
  });

  // Speaker frames do not wake a waiting predicate by themselves; it looks at them on its next
  // poll.
  m.board().codec.on_speaker([this](soc::AudioFrame f, double hz) {
    for (auto& s : audio_subs_) s(f, hz);
  });
}

void Engine::restart() {
  for (auto& f : retire_subs_) f(*machine_);
  previous_end_ = now();
  boot();
  paused_ = false;
  for (auto& f : restart_subs_) f(*machine_);
}

void Engine::load_state(const std::vector<std::uint8_t>& state) {
  machine_->load_state(state);
  stop_noted_ = false;
  repace_ = true;  // virtual time jumped
  for (auto& f : frame_subs_) f();
  for (auto& f : restore_subs_) f(*machine_);
}

void Engine::rewind_to_state(const std::vector<std::uint8_t>& state) {
  machine_->load_state(state);
  stop_noted_ = false;
  repace_ = true;
  for (auto& f : frame_subs_) f();
}

void Engine::apply_points() {
  std::vector<std::uint32_t> bps;
  std::vector<Cpu::Watchpoint> wps;
  for (const Point& p : points_) {
    if (p.watch) wps.push_back({p.address, p.length, p.kind});
    else bps.push_back(p.address);
  }
  Cpu& cpu = board().cpu;
  cpu.set_breakpoints(bps);
  cpu.set_watchpoints(wps);
  cpu.set_catch_faults(catch_faults_);
}

void Engine::set_catch_faults(bool on) {
  catch_faults_ = on;
  board().cpu.set_catch_faults(on);
}

int Engine::add_breakpoint(std::uint32_t address) {
  // A breakpoint's length and kind are fillers, since apply_points() passes on just its address.
  points_.push_back({next_id_, false, address, 4, Cpu::Watch::Access});
  apply_points();
  return next_id_++;
}

int Engine::add_watchpoint(std::uint32_t address, std::uint32_t length, Cpu::Watch kind) {
  points_.push_back({next_id_, true, address, std::max<std::uint32_t>(length, 1), kind});
  apply_points();
  return next_id_++;
}

bool Engine::remove(int id) {
  auto it = std::find_if(points_.begin(), points_.end(), [id](const Point& p) { return p.id == id; });
  if (it == points_.end()) return false;
  points_.erase(it);
  apply_points();
  return true;
}

void Engine::clear_breakpoints() {
  points_.clear();
  apply_points();
}

// Both run_until() and serve() may report the same stop; stop_noted_ lets subscribers hear of it
// once per board, until boot() clears it.
void Engine::note_stop() {
  state_ = State::Halted;
  if (stop_noted_) return;
  stop_noted_ = true;
  for (auto& f : stop_subs_) f(machine_->stop_reason(), machine_->stop_pc());
}

Engine::Outcome Engine::run_until(Time t) {
  for (bool reached = false;;) {
    if (machine_->stopped()) {
      note_stop();
      return {Outcome::Stopped, {}};
    }
    if (quit_) return {Outcome::Quit, {}};
    if (paused_) return {Outcome::Break, {Cpu::BreakEvent::Request, board().cpu.pc(), 0, false}};
    if (reached) return {Outcome::Time, {}};
    Cpu::Stop s = machine_->run_until(t);
    reached = s == Cpu::Stop::Time;
    if (s != Cpu::Stop::Break) continue;
    const Cpu::BreakEvent& b = board().cpu.last_break();
    if (b.kind == Cpu::BreakEvent::Request) {
      if (watching_outputs_ && output_seen_) return {Outcome::Break, b};
      continue;  // a pause or quit is seen above; anything else is stale
    }
    paused_ = true;
    state_ = State::Paused;
    for (auto& f : break_subs_) f(b);
    return {Outcome::Break, b};
  }
}

Engine::Outcome Engine::run_until_output(Time t) {
  watching_outputs_ = true;
  output_seen_ = false;
  Outcome o = run_until(t);
  watching_outputs_ = false;
  // A pause or a quit stops the run with a request too: only an output wakes.
  if (o.why == Outcome::Break && o.brk.kind == Cpu::BreakEvent::Request && output_seen_ && !paused_ && !quit_)
    return {Outcome::Woken, {}};
  return o;
}

// The predicate is tested before the timeout, so even a zero timeout looks once. At 10 ms with a 5
// ms timeout and a 1 ms poll, the end is 15 ms and the first stretch aims for 11 ms.
Engine::Outcome Engine::run_until(const std::function<bool()>& pred, Time timeout, Time poll) {
  Time end = now() + timeout;
  while (!pred()) {
    if (now() >= end) return {Outcome::Time, {}};
    watching_outputs_ = true;
    output_seen_ = false;
    Outcome o = run_until(std::min(end, now() + poll));
    watching_outputs_ = false;
    if (o.why == Outcome::Break && output_seen_ && o.brk.kind == Cpu::BreakEvent::Request) continue;
    // A debugger's stop is no moment to look: the board may be inside a
    // block, and the run without the stop would look later.
    if (o.why == Outcome::Break && o.brk.kind != Cpu::BreakEvent::Request) return o;
    // A stop, quit or pause ends the wait, but a predicate that holds by then still counts as met.
    if (o.why != Outcome::Time) return pred() ? Outcome{Outcome::Condition, {}} : o;
  }
  return {Outcome::Condition, {}};
}

void Engine::step(std::uint64_t instructions) {
  board().cpu.arm_step(instructions);
  resume();
}

// After a stop inside a block the board runs on to the block's end before
// the host acts, so that the script meets it where it would without the stop.
// Between blocks a run to now runs nothing.
Engine::Outcome Engine::settle() {
  if (machine_->stopped()) return {Outcome::Time, {}};
  return run_until(now());
}

void Engine::post(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> l(mu_);
    jobs_.push_back(std::move(job));
  }
  // Called after the lock is released, because interrupt() takes mu_ itself and the mutex is not
  // recursive.
  interrupt();
}

// The run in progress returns soon, and a waiting engine wakes.
void Engine::interrupt() {
  // boot() swaps machine_ under the same lock, so the board cannot vanish during the call.
  std::lock_guard<std::mutex> l(mu_);
  if (machine_) machine_->board().cpu.request_break();
  cv_.notify_all();
}

void Engine::pause() {
  paused_ = true;
  interrupt();
}

void Engine::resume() {
  paused_ = false;
  repace_ = true;
  // Taking mu_ before notifying keeps the wakeup from falling between the waiter's check of
  // paused_ and its sleep.
  std::lock_guard<std::mutex> l(mu_);
  cv_.notify_all();
}

void Engine::set_speed(double factor) {
  speed_ = factor > 0 ? std::clamp(factor, kMinSpeed, kMaxSpeed) : 0;
  repace_ = true;
}

void Engine::quit() {
  quit_ = true;
  interrupt();
}

bool Engine::drain_jobs() {
  std::deque<std::function<void()>> jobs;
  {
    std::lock_guard<std::mutex> l(mu_);
    jobs.swap(jobs_);
  }
  for (auto& j : jobs) j();
  return !jobs.empty();
}

bool Engine::wait_for_work(std::chrono::milliseconds max, bool expect_more) {
  if (expect_more) {
    // A debugger's packets come one after the other: the next job is
    // usually here within microseconds, sooner than a sleep would wake.
    auto until = WallClock::now() + kJobSpin;
    while (WallClock::now() < until) {
      {
        std::lock_guard<std::mutex> l(mu_);
        if (!jobs_.empty() || quit_) return true;
      }
      std::this_thread::yield();
    }
  }
  std::unique_lock<std::mutex> l(mu_);
  bool stopped = machine_->stopped();
  return cv_.wait_for(l, max, [this, stopped] { return !jobs_.empty() || quit_ || (!stopped && !paused_); });
}

void Engine::serve(const Serve& s) {
  WallClock::time_point anchor_wall = WallClock::now(), window_wall = anchor_wall;
  Time anchor_virt = now(), window_virt = anchor_virt;
  std::uint64_t seen_generation = generation_;
  while (!quit_) {
    bool worked = drain_jobs();
    if (generation_ != seen_generation) {
      seen_generation = generation_;
      repace_ = true;
    }
    if ((s.done && s.done()) || now() >= s.limit) break;
    bool stopped = machine_->stopped();
    if (stopped) {
      note_stop();
      if (!s.stay_on_stop) break;
    }
    if (paused_ || stopped) {
      if (!stopped) state_ = State::Paused;
      if (s.between) s.between();
      wait_for_work(std::chrono::milliseconds(50), worked);
      repace_ = true;
      continue;
    }
    state_ = State::Running;
    if (repace_.exchange(false)) {
      anchor_wall = window_wall = WallClock::now();
      anchor_virt = window_virt = now();
    }
    double factor = speed_;
    Time end = std::min(s.limit, now() + (factor > 0 ? paced_slice(factor) : kFlatOutSlice));
    if (settle().why != Outcome::Time) continue;
    if (s.run_slice) s.run_slice(end);
    else run_until(end);
    for (auto& f : slice_subs_) f();
    if (s.between) s.between();
    if (factor > 0) {
      auto due = anchor_wall + std::chrono::duration_cast<WallClock::duration>(
                                   std::chrono::duration<double>(to_seconds(now() - anchor_virt) / factor));
      if (due > WallClock::now() + kClockJump) repace_ = true;
      else std::this_thread::sleep_until(due);
    }
    auto wall = WallClock::now();
    if (wall - window_wall >= kSpeedWindow) {
      double w = std::chrono::duration<double>(wall - window_wall).count();
      measured_speed_ = to_seconds(now() - window_virt) / w;
      window_wall = wall;
      window_virt = now();
    }
  }
}

}  // namespace sim
