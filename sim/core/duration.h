#pragma once
// Durations as people write them: "10s", "250ms", "1.5s", "20us", "2min", "1h".
// Plain decimal numbers only: no sign, exponent, hexadecimal, NaN or infinity.
#include <optional>
#include <string>

#include "core/time.h"

namespace sim {

// The longest duration taken (about 115 days), so that a sum of two stays inside Time (213 days).
constexpr Time kMaxDuration = 10'000'000 * kSecond;

std::optional<Time> parse_duration(const std::string& text);
std::string format_duration(Time t);

// A plain decimal number ("12", "0.5", "050" is fifty): nullopt for anything else.
std::optional<double> parse_decimal(const std::string& text);

}  // namespace sim
