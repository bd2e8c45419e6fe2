#pragma once
// What every model is built on in its tests: the master clock, the scheduler
// and a report sink that keeps reports without echoing them.
#include <cstdint>
#include <initializer_list>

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

// Word writes to a model's registers in order, as an init function of the firmware makes them.
struct Write {
  std::uint32_t offset, value;
};
template <class Model>
void write_in_order(Model& model, std::initializer_list<Write> writes) {
  for (const Write& w : writes) model.write(w.offset, w.value, 4);
}

}  // namespace sim
