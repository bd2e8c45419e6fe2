#include "machine/trap_watch.h"

namespace sim {

namespace {
// What a running firmware never takes but by mistake.
bool is_fault(Exception e) {
  return e == Exception::Undefined || e == Exception::PrefetchAbort || e == Exception::DataAbort;
}
}  // namespace

TrapWatch::TrapWatch(Scheduler& sched, Cpu& cpu, const ConsoleLog& console)
    : sched_(sched), console_(console), verdict_(sched, [this] { decide(); }) {
  cpu.on_exception([this](Exception e, std::uint32_t pc) {
    if (trap_ || fatal_seen_) return;  // what the handler takes meanwhile is no cause
    last_ = Entry{e, pc, sched_.now()};
    if (is_fault(e) && !fault_) {
      fault_ = last_;
      begin();
    }
  });
}

void TrapWatch::console_grew() {
  if (fatal_seen_ || trap_ || console_.fatal().empty()) return;
  fatal_seen_ = true;
  begin();
}

void TrapWatch::begin() {
  if (verdict_.pending()) return;
  began_ = sched_.now();
  verdict_.schedule_at(began_ + kGrace);
}

void TrapWatch::decide() {
  Trap t;
  t.at = began_;
  if (!console_.fatal().empty()) {
    t.kind = Trap::FatalTrap;
    t.what = console_.fatal();
    // The handler was entered by the fault, or else by the exception taken last before it spoke.
    const std::optional<Entry>& by = fault_ ? fault_ : last_;
    if (by) {
      t.cause = exception_name(by->e);
      t.pc = by->pc;
    }
  } else {
    t.kind = Trap::GuestException;
    t.what = exception_name(fault_->e);
    t.pc = fault_->pc;
    t.at = fault_->at;
  }
  trap_ = t;
  for (auto& f : listeners_) f(*trap_);
}

}  // namespace sim
