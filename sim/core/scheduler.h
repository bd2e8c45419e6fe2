#pragma once
// The one virtual clock and its event queue. Models never poll: they arm an
// Event for the virtual time at which something happens and compute counters
// from now() when they are read.
#include <functional>
#include <queue>
#include <vector>

#include "core/state.h"
#include "core/time.h"

namespace sim {

class Scheduler;

// A timed callback owned by a model. Re-arming replaces the previous time.
// An Event may be destroyed while armed; the scheduler must outlive it.
class Event {
 public:
  Event(Scheduler& s, std::function<void()> fire);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void schedule_at(Time at);
  void schedule_in(Time delay);
  void cancel();
  bool pending() const { return pending_; }
  Time when() const { return at_; }
  // Armed or not, when, and its place among events of the same time.
  void state(StateIo& io);

 private:
  friend class Scheduler;
  Scheduler& sched_;
  std::function<void()> fire_;
  std::size_t slot_;
  Time at_ = kNever;
  bool pending_ = false;
  std::uint64_t order_ = 0;  // the arming's sequence number
};

class Scheduler {
 public:
  Time now() const { return now_; }
  // Time of the earliest armed event, kNever when there is none.
  Time next_due();
  // No event is due before this; earlier than next_due() after a cancel. It
  // goes down exactly when an event is armed before it.
  Time earliest() const { return earliest_; }
  // Fires, in time order (ties in arming order), every event due at or before
  // `until`; now() is each event's time while it fires, then `until`.
  // Called after every translated block, so the common case is inline.
  // The clock; on load also every event disarmed, so that only those the
  // parts that follow read back as armed are armed again, by rearm_loaded().
  void state(StateIo& io);
  void rearm_loaded(StateIo& io);

  void advance_to(Time until) {
    if (until < earliest_) {
      if (until > now_) now_ = until;
      return;
    }
    fire_due(until);
  }

 private:
  friend class Event;
  // Queue entries name their event by slot and arming generation, so an
  // entry left behind by a cancel, a re-arm or a destroyed event is ignored.
  struct Slot {
    Event* ev;
    std::uint64_t generation;
  };
  struct Entry {
    Time at;
    std::uint64_t seq;
    std::size_t slot;
    std::uint64_t generation;
    bool operator>(const Entry& o) const { return at != o.at ? at > o.at : seq > o.seq; }
  };
  std::size_t attach(Event* ev);
  void detach(std::size_t slot);
  void arm(std::size_t slot, Time at);
  void disarm(std::size_t slot) { ++slots_[slot].generation; }
  bool live(const Entry& e) const {
    const Slot& s = slots_[e.slot];
    return s.ev && s.generation == e.generation;
  }
  void drop_stale();
  void fire_due(Time until);

  Time now_ = 0;
  Time earliest_ = kNever;  // no event is due before this (it may be stale, never late)
  std::uint64_t seq_ = 0;
  std::vector<Slot> slots_;
  std::vector<std::size_t> free_slots_;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue_;
};

}  // namespace sim
