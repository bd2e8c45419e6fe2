#include "engine/history.h"

#include <algorithm>

#include "machine/snapshot.h"

namespace sim {

namespace {
// A run by virtual time stops at the first block boundary after it: this far
// short of the target, no block or skipped wait reaches past it.
constexpr std::uint64_t kNear = 4096;
// Going back drops a snapshot this far before where it lands, so that the
// next steps back (gdb steps back one instruction at a time through a line)
// replay this much, not from the last snapshot the run made.
constexpr std::uint64_t kDense = 50'000;
}  // namespace

History::History(Engine& e, Limits limits) : engine_(e), limits_(limits), self_(std::make_shared<History*>(this)) {
  attach(e.machine());
  reset();
  e.on_retire([self = self_](Machine&) {
    if (*self) (*self)->replay_.reset();  // its scheduler goes with the board
  });
  e.on_restart([self = self_](Machine& m) {
    if (!*self) return;
    (*self)->attach(m);
    (*self)->reset();
  });
  // As the run goes: a board between two slices is between two runs.
  e.on_slice([self = self_] {
    if (*self) (*self)->note();
  });
  // A snapshot of another moment loaded: a past of its own begins there.
  e.on_restore([self = self_](Machine&) {
    if (*self) (*self)->reset();
  });
}

History::~History() {
  *self_ = nullptr;
  engine_.set_replaying(false);
}

void History::attach(Machine& m) {
  Board& b = m.board();
  std::shared_ptr<History*> self = self_;
  auto note = [self, &b](Input in) {
    if (!*self || (*self)->replaying_) return;
    in.at = b.now();
    (*self)->log(in);
  };
  b.touchscreen.on_input([note](bool down, int x, int y, Time hold) { note({0, Input::Touch, down, x, y, hold, 0}); });
  b.keypad.on_input([note](bool down, int code, Time hold) { note({0, Input::Key, down, code, 0, hold, 0}); });
  b.push_buttons.on_input([note](bool down, board::PushButtons::Button which, Time hold) {
    note({0, Input::Button, down, which == board::PushButtons::Button::kLeft ? 0 : 1, 0, hold, 0});
  });
  b.uart0.on_host_byte([note](std::uint8_t byte) { note({0, Input::Uart, true, 0, 0, 0, byte}); });
}

void History::reset() {
  snaps_.clear();
  bytes_ = 0;
  inputs_.clear();
  next_ = 0;
  replay_ = std::make_unique<Event>(engine_.board().sched, [this] { replay_due(); });
  take();
}

void History::take() {
  Machine& m = engine_.machine();
  SnapshotHeader h;
  h.build_id = m.image().build_id();
  h.time = h.asked = m.board().now();
  h.instructions = m.board().cpu.instructions();
  auto at = std::upper_bound(snaps_.begin(), snaps_.end(), h.instructions,
                             [](std::uint64_t c, const Snap& s) { return c < s.count; });
  if (at != snaps_.begin() && std::prev(at)->count == h.instructions) return;
  at = snaps_.insert(at, {h.instructions, next_, encode_snapshot(h, m.save_state())});
  bytes_ += at->packed.size();
  last_taken_ = std::chrono::steady_clock::now();
  if (bytes_ > limits_.max_bytes) thin();
}

// Every other one goes, the first and the last stay; the next ones come half as often.
void History::thin() {
  std::vector<Snap> kept;
  bytes_ = 0;
  for (std::size_t i = 0; i < snaps_.size(); ++i)
    if (i % 2 == 0 || i + 1 == snaps_.size()) {
      bytes_ += snaps_[i].packed.size();
      kept.push_back(std::move(snaps_[i]));
    }
  snaps_ = std::move(kept);
  limits_.interval *= 2;
}

void History::note() {
  std::uint64_t now = engine_.board().cpu.instructions();
  if (now < snaps_.back().count + limits_.interval) return;
  if (std::chrono::steady_clock::now() - last_taken_ < limits_.spacing) return;
  take();
}

std::uint64_t History::begin() const { return snaps_.front().count; }

// An input from outside. Behind the run's furthest point, the recorded
// future ends here: what comes now is another one.
void History::log(const Input& in) {
  if (next_ < inputs_.size()) {
    inputs_.resize(next_);
    std::uint64_t now = engine_.board().cpu.instructions();
    while (snaps_.size() > 1 && snaps_.back().count > now) {
      bytes_ -= snaps_.back().packed.size();
      snaps_.pop_back();
    }
    replay_->cancel();
  }
  inputs_.push_back(in);
  next_ = inputs_.size();
}

void History::apply(const Input& in) {
  Board& b = engine_.board();
  switch (in.device) {
    case Input::Touch:
      if (!in.down) b.touchscreen.release();
      else if (in.hold == kNever) b.touchscreen.touch(in.a, in.b);
      else b.touchscreen.touch_for(in.a, in.b, in.hold);
      break;
    case Input::Key:
      if (!in.down) b.keypad.release(in.a);
      else if (in.hold == kNever) b.keypad.press(in.a);
      else b.keypad.press_for(in.a, in.hold);
      break;
    case Input::Button: {
      auto which = in.a == 0 ? board::PushButtons::Button::kLeft : board::PushButtons::Button::kRight;
      if (!in.down) b.push_buttons.release(which);
      else if (in.hold == kNever) b.push_buttons.press(which);
      else b.push_buttons.press_for(which, in.hold);
      break;
    }
    case Input::Uart: b.uart0.host_send(in.byte); break;
  }
}

// The recorded inputs of this moment, after every event of the same moment:
// they came from the host, which acted only once the board had stopped there.
void History::replay_due() {
  Scheduler& s = engine_.board().sched;
  if (s.next_due() <= s.now()) {
    replay_->schedule_at(s.now());
    return;
  }
  replaying_ = true;
  engine_.set_replaying(true);
  while (next_ < inputs_.size() && inputs_[next_].at <= s.now()) apply(inputs_[next_++]);
  engine_.set_replaying(false);
  replaying_ = false;
  arm_next();
}

void History::arm_next() {
  if (next_ < inputs_.size()) replay_->schedule_at(inputs_[next_].at);
  else replay_->cancel();
}

const History::Snap* History::before(std::uint64_t count) const {
  const Snap* best = &snaps_.front();
  for (const Snap& s : snaps_)
    if (s.count < count) best = &s;
  return best;
}

void History::restore(const Snap& s) {
  SnapshotHeader h;
  engine_.rewind_to_state(decode_snapshot(s.packed, h));
  next_ = s.inputs;
  arm_next();  // the load disarmed every event: this one is the history's, not the board's
}

// Forward to `target` exactly: by virtual time to just short of it, then
// instruction by instruction. With `hits`, every break- and watchpoint on the
// way is noted and passed; without, none is set meanwhile. False when the
// board stopped for good or ran past the target (a clock that sped up).
bool History::run_to(std::uint64_t target, bool stop_at_points,
                     std::vector<std::pair<std::uint64_t, Cpu::BreakEvent>>* hits) {
  Machine& m = engine_.machine();
  Cpu& cpu = m.board().cpu;
  if (!stop_at_points) {
    cpu.set_breakpoints({});
    cpu.set_watchpoints({});
  }
  bool ok = true;
  auto broke = [&](Cpu::Stop s) {
    if (s != Cpu::Stop::Break) return false;
    const Cpu::BreakEvent& b = cpu.last_break();
    if (hits && (b.kind == Cpu::BreakEvent::Breakpoint || b.kind == Cpu::BreakEvent::Watchpoint))
      hits->push_back({cpu.instructions(), b});
    return true;
  };
  while (ok && cpu.instructions() + kNear < target) {
    Time step = m.board().mclk.cycles(cpu.cycles_per_instruction());
    Cpu::Stop s = m.run_until(m.board().now() + (target - kNear - cpu.instructions()) * step);
    if (m.stopped()) ok = false;
    broke(s);
  }
  while (ok && cpu.instructions() < target) {
    Cpu::Stop s = cpu.step(target - cpu.instructions(), kNever);
    if (m.stopped()) ok = false;
    else if (!broke(s) && s != Cpu::Stop::Time) ok = false;
  }
  if (!stop_at_points) engine_.reapply_points();
  return ok && cpu.instructions() == target;
}

bool History::go_to(std::uint64_t target) {
  std::uint64_t now = engine_.board().cpu.instructions();
  if (target < begin()) return false;
  if (target == now) return true;
  if (target < now) {
    const Snap& from = *before(target);
    restore(from);
    if (target - from.count > 2 * kDense && run_to(target - kDense, false, nullptr)) take();
  }
  if (run_to(target, false, nullptr)) return true;
  // Past it: the time estimate failed. Instruction by instruction from the snapshot.
  const Snap& s = *before(target);
  restore(s);
  Cpu& cpu = engine_.board().cpu;
  cpu.set_breakpoints({});
  cpu.set_watchpoints({});
  if (target > cpu.instructions()) cpu.step(target - cpu.instructions(), kNever);
  engine_.reapply_points();
  return cpu.instructions() == target;
}

History::Hit History::back_to_break() {
  std::uint64_t now = engine_.board().cpu.instructions();
  // Window by window, newest first: from a snapshot to where the next one (or now) begins.
  std::uint64_t end = now;
  for (std::size_t i = snaps_.size(); i-- > 0;) {
    const Snap& s = snaps_[i];
    if (s.count >= end) continue;
    restore(s);
    std::vector<std::pair<std::uint64_t, Cpu::BreakEvent>> hits;
    run_to(end, true, &hits);
    // The last hit before where the search began: a breakpoint stops before
    // its instruction, a watchpoint before the access it saw.
    for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
      std::uint64_t at = it->second.kind == Cpu::BreakEvent::Watchpoint ? it->first - 1 : it->first;
      if (at >= now || at < begin()) continue;
      go_to(at);
      Hit h{true, it->second};
      h.brk.pc = engine_.board().cpu.pc();
      return h;
    }
    end = s.count;
  }
  go_to(begin());
  return Hit{false, {}};
}

}  // namespace sim
