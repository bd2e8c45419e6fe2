#pragma once
// Keys a user or a test holds down: a press, a press that lets go again after
// a hold (an event of its own per key), a release, and the listeners told of
// each. The device keeps the contacts: `contact(k, down)` closes or opens
// one. Key k is number k of `count`.
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "core/scheduler.h"
#include "core/state.h"

namespace sim::board {

template <typename Key>
class HeldKeys {
 public:
  // Told of every press and release (hold kNever: until released), not of the lifts that end a hold.
  using InputListener = std::function<void(bool down, Key k, Time hold)>;
  using Contact = std::function<void(Key k, bool down)>;

  HeldKeys(Scheduler& sched, std::size_t count, Contact contact) : contact_(std::move(contact)) {
    for (std::size_t i = 0; i < count; ++i) {
      Key k = static_cast<Key>(i);
      lifts_.push_back(std::make_unique<Event>(sched, [this, k] { lift(k); }));
    }
  }
  // The lifts' events call back into this one.
  HeldKeys(const HeldKeys&) = delete;
  HeldKeys& operator=(const HeldKeys&) = delete;

  // A press or release replaces a timed press of the same key still held.
  void press(Key k) {
    put(k);
    tell(true, k, kNever);
  }
  void press_for(Key k, Time hold) {
    put(k);
    lifts_[at(k)]->schedule_in(hold);
    tell(true, k, hold);
  }
  void release(Key k) {
    lift(k);
    tell(false, k, 0);
  }
  void on_input(InputListener f) { listeners_.push_back(std::move(f)); }
  void tell(bool down, Key k, Time hold) {
    for (auto& f : listeners_) f(down, k, hold);
  }
  // Drops every pending lift; the contacts stay as they are.
  void cancel_lifts() {
    for (auto& l : lifts_) l->cancel();
  }
  // The pending lifts.
  void state(StateIo& io) {
    for (auto& e : lifts_) io(*e);
  }

 private:
  static std::size_t at(Key k) { return static_cast<std::size_t>(k); }
  void put(Key k) {
    lifts_[at(k)]->cancel();
    contact_(k, true);
  }
  void lift(Key k) {
    lifts_[at(k)]->cancel();
    contact_(k, false);
  }

  Contact contact_;
  std::vector<std::unique_ptr<Event>> lifts_;
  std::vector<InputListener> listeners_;
};

}  // namespace sim::board
