#pragma once
// How long the simulated person holds a touch, a key or a button when nobody
// says otherwise: long enough for the firmware's debounced reads.
#include "core/time.h"

namespace sim {

constexpr Time kDefaultHold = 150 * kMillisecond;

}  // namespace sim
