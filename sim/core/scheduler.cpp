/*
 * Keeps armings in a queue by time and fires those that come due. Cancelling or re-arming leaves
 * the old entry queued but raises its slot's generation, so the entry is dropped once it reaches
 * the top. Loading takes three steps in order: Scheduler::state disarms everything, each
 * Event::state records what was armed, and rearm_loaded arms it again.
 */
#include "core/scheduler.h"

#include <algorithm>

namespace sim {

Event::Event(Scheduler& s, std::function<void()> fire) : sched_(s), fire_(std::move(fire)), slot_(s.attach(this)) {}

Event::~Event() { sched_.detach(slot_); }

void Event::schedule_at(Time at) {
  if (at < sched_.now()) at = sched_.now();
  at_ = at;
  pending_ = true;
  sched_.arm(slot_, at);
}

void Event::schedule_in(Time delay) { schedule_at(sched_.now() + delay); }

void Event::cancel() {
  if (!pending_) return;
  sched_.disarm(slot_);
  pending_ = false;
  at_ = kNever;
}

void Event::state(StateIo& io) {
  io(pending_, at_, order_);
  if (io.loading() && pending_) {
    pending_ = false;
    io.rearms().push_back({this, at_, order_});
  }
}

void Scheduler::state(StateIo& io) {
  io(now_, seq_);
  if (!io.loading()) return;
  for (Slot& s : slots_) {
    ++s.generation;
    if (s.ev) {
      s.ev->pending_ = false;
      s.ev->at_ = kNever;
    }
  }
  queue_ = {};
  earliest_ = kNever;
}

void Scheduler::rearm_loaded(StateIo& io) {
  std::vector<StateIo::Rearm>& r = io.rearms();
  std::sort(r.begin(), r.end(), [](const StateIo::Rearm& a, const StateIo::Rearm& b) { return a.order < b.order; });
  // Each arming keeps its number, so that later ones fall after them as before.
  std::uint64_t next = seq_;
  for (const StateIo::Rearm& e : r) {
    // arm() numbers from seq_: with seq_ at 9 and loaded orders 3 and 7, the two get 3 and 7
    // again, and the next new arming gets 9.
    seq_ = e.order;
    e.event->schedule_at(e.at);
  }
  seq_ = next;
  r.clear();
}

std::size_t Scheduler::attach(Event* ev) {
  if (!free_slots_.empty()) {
    std::size_t s = free_slots_.back();
    free_slots_.pop_back();
    slots_[s].ev = ev;
    return s;
  }
  slots_.push_back(Slot{ev, 0});
  return slots_.size() - 1;
}

void Scheduler::detach(std::size_t slot) {
  // The generation carries on when the slot is reused, so old entries cannot match its next event.
  ++slots_[slot].generation;
  slots_[slot].ev = nullptr;
  free_slots_.push_back(slot);
}

void Scheduler::arm(std::size_t slot, Time at) {
  std::uint64_t gen = ++slots_[slot].generation;
  slots_[slot].ev->order_ = seq_;
  queue_.push(Entry{at, seq_++, slot, gen});
  if (at < earliest_) earliest_ = at;
}

void Scheduler::drop_stale() {
  while (!queue_.empty() && !live(queue_.top())) queue_.pop();
}

Time Scheduler::next_due() {
  drop_stale();
  earliest_ = queue_.empty() ? kNever : queue_.top().at;
  return earliest_;
}

void Scheduler::fire_due(Time until) {
  // The top is looked up afresh each round, because a callback may arm or cancel events due by
  // `until`.
  for (;;) {
    drop_stale();
    if (queue_.empty() || queue_.top().at > until) break;
    Entry e = queue_.top();
    queue_.pop();
    if (e.at > now_) now_ = e.at;
    Event* ev = slots_[e.slot].ev;
    ++slots_[e.slot].generation;  // this arming is used up
    // Cleared before the callback, which may arm the same event again and must find that arming
    // kept afterwards.
    ev->pending_ = false;
    ev->fire_();
  }
  if (until > now_) now_ = until;
  next_due();
}

}  // namespace sim
