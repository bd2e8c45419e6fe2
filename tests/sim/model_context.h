#pragma once
// What every model is built on in its tests: the master clock, the scheduler
// and a report sink that keeps reports without echoing them.
#include "core/device.h"

namespace sim {

struct ModelContext {
  ModelContext() { diag.set_echo(false); }
  void run_for(Time t) { sched.advance_to(sched.now() + t); }

  Scheduler sched;
  MasterClock mclk;
  Diagnostics diag;
  Context ctx{sched, mclk, diag};
};

}  // namespace sim
