#pragma once
// The one virtual clock and its event queue. Models never poll: they arm an
// Event for the virtual time at which something happens and compute counters
// from now() when they are read.
#include <functional>
#include <queue>
#include <vector>

#include "core/time.h"

namespace sim {

class Scheduler;

// A timed callback owned by a model. Re-arming replaces the previous time.
class Event {
 public:
  Event(Scheduler& s, std::function<void()> fire) : sched_(s), fire_(std::move(fire)) {}
  ~Event() { cancel(); }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void schedule_at(Time at);
  void schedule_in(Time delay);
  void cancel();
  bool pending() const { return pending_; }
  Time when() const { return at_; }

 private:
  friend class Scheduler;
  Scheduler& sched_;
  std::function<void()> fire_;
  Time at_ = kNever;
  std::uint64_t generation_ = 0;
  bool pending_ = false;
};

class Scheduler {
 public:
  Time now() const { return now_; }
  // Time of the earliest armed event, kNever when there is none.
  Time next_due();
  // Fires, in time order (ties in arming order), every event due at or before
  // `until`; now() is each event's time while it fires, then `until`.
  // Called after every translated block, so the common case is inline.
  void advance_to(Time until) {
    if (until < earliest_) {
      if (until > now_) now_ = until;
      return;
    }
    fire_due(until);
  }

 private:
  friend class Event;
  struct Entry {
    Time at;
    std::uint64_t seq;
    Event* ev;
    std::uint64_t generation;
    bool operator>(const Entry& o) const { return at != o.at ? at > o.at : seq > o.seq; }
  };
  void push(Event* ev);
  void drop_stale();
  void fire_due(Time until);

  Time now_ = 0;
  Time earliest_ = kNever;  // no event is due before this (it may be stale, never late)
  std::uint64_t seq_ = 0;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue_;
};

}  // namespace sim
