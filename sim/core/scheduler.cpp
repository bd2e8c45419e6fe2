#include "core/scheduler.h"

namespace sim {

void Event::schedule_at(Time at) {
  if (at < sched_.now()) at = sched_.now();
  ++generation_;
  at_ = at;
  pending_ = true;
  sched_.push(this);
}

void Event::schedule_in(Time delay) { schedule_at(sched_.now() + delay); }

void Event::cancel() {
  if (!pending_) return;
  ++generation_;
  pending_ = false;
  at_ = kNever;
}

void Scheduler::push(Event* ev) {
  queue_.push(Entry{ev->at_, seq_++, ev, ev->generation_});
  if (ev->at_ < earliest_) earliest_ = ev->at_;
}

void Scheduler::drop_stale() {
  while (!queue_.empty()) {
    const Entry& e = queue_.top();
    if (e.ev->pending_ && e.ev->generation_ == e.generation) return;
    queue_.pop();
  }
}

Time Scheduler::next_due() {
  drop_stale();
  earliest_ = queue_.empty() ? kNever : queue_.top().at;
  return earliest_;
}

void Scheduler::fire_due(Time until) {
  for (;;) {
    drop_stale();
    if (queue_.empty() || queue_.top().at > until) break;
    Entry e = queue_.top();
    queue_.pop();
    if (e.at > now_) now_ = e.at;
    e.ev->pending_ = false;
    e.ev->fire_();
  }
  if (until > now_) now_ = until;
  next_due();
}

}  // namespace sim
