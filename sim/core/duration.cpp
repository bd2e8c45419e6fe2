#include "core/duration.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace sim {

std::optional<Time> parse_duration(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || v < 0 || !std::isfinite(v)) return std::nullopt;
  std::string unit(end);
  double scale;
  if (unit == "s") scale = kSecond;
  else if (unit == "ms") scale = kMillisecond;
  else if (unit == "us") scale = kMicrosecond;
  else if (unit == "ns") scale = kNanosecond;
  else if (unit == "ps") scale = 1;  // the clock's own unit: a recorded hold, exact
  else if (unit == "min") scale = 60.0 * kSecond;
  else return std::nullopt;
  double t = v * scale;
  if (t > 1e19) return std::nullopt;
  return static_cast<Time>(std::round(t));  // llround would overflow past 2^63
}

std::string format_duration(Time t) {
  char b[32];
  std::snprintf(b, sizeof b, "%.6fs", to_seconds(t));
  return b;
}

}  // namespace sim
