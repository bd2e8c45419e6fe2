#include "core/duration.h"

#include <cstdio>
#include <cstdlib>

namespace sim {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits, then optionally a point and more digits; at least one digit in all.
// Returns where the number ends (0 when there is none).
std::size_t decimal_length(const std::string& text) {
  std::size_t i = 0, digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  return digits ? i : 0;
}

struct Unit {
  const char* name;
  Time scale;
};
constexpr Unit kUnits[] = {{"ps", 1}, {"ns", kNanosecond}, {"us", kMicrosecond}, {"ms", kMillisecond},
                           {"s", kSecond},      {"min", 60 * kSecond}, {"h", 3600 * kSecond}};

}  // namespace

std::optional<double> parse_decimal(const std::string& text) {
  if (text.empty() || decimal_length(text) != text.size()) return std::nullopt;
  return std::strtod(text.c_str(), nullptr);
}

// Worked out in integers, so that "0.1s" is exactly 100 ms.
std::optional<Time> parse_duration(const std::string& text) {
  std::size_t n = decimal_length(text);
  if (!n) return std::nullopt;
  std::string unit = text.substr(n);
  Time scale = 0;
  for (const Unit& u : kUnits)
    if (unit == u.name) scale = u.scale;
  if (!scale) return std::nullopt;
  unsigned __int128 whole = 0, fraction = 0, denominator = 1;
  std::size_t i = 0;
  for (; i < n && text[i] != '.'; ++i) {
    whole = whole * 10 + static_cast<unsigned>(text[i] - '0');
    if (whole > kMaxDuration) return std::nullopt;
  }
  // Digits beyond a picosecond's share of the unit change nothing but the rounding.
  for (++i; i < n && denominator <= scale * 10ull; ++i) {
    fraction = fraction * 10 + static_cast<unsigned>(text[i] - '0');
    denominator *= 10;
  }
  unsigned __int128 t = whole * scale + (fraction * scale + denominator / 2) / denominator;
  if (t > kMaxDuration) return std::nullopt;
  return static_cast<Time>(t);
}

std::string format_duration(Time t) {
  char b[32];
  std::snprintf(b, sizeof b, "%.6fs", to_seconds(t));
  return b;
}

}  // namespace sim
