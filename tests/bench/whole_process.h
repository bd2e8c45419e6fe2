#pragma once
// The simulator's program run as a user runs it, headless and flat out with
// a script, timed as a whole process: start, image load, run and exit.
#include <optional>
#include <string>

namespace bench {

// Wall seconds of one run of the program on `image` with `script`; nullopt
// when it could not be started or did not exit cleanly.
std::optional<double> whole_process(const std::string& image, const std::string& script, bool skip);

}  // namespace bench
