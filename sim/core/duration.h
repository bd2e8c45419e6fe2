#pragma once
// Durations as people write them: "10s", "250ms", "1.5s", "20us", "2min".
#include <optional>
#include <string>

#include "core/time.h"

namespace sim {

std::optional<Time> parse_duration(const std::string& text);
std::string format_duration(Time t);

}  // namespace sim
