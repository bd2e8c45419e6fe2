#pragma once
#include "app/options.h"

namespace sim::app {

// Loads the image, runs the board as the options say, prints the summary
// line and returns the exit status.
int run_session(const Options& opt);

}  // namespace sim::app
