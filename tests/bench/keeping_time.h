#pragma once
// How well the watch keeps time at a cycle model: the stopwatch's reading and
// the countdown's seconds against virtual time, in seconds ahead (+) or behind.
#include <optional>

namespace bench {

std::optional<double> stopwatch_error(const char* image, unsigned cpi, unsigned seconds);
std::optional<double> countdown_error(const char* image, unsigned cpi, unsigned seconds);
void report_error(const char* what, unsigned cpi, unsigned seconds, std::optional<double> error);

}  // namespace bench
