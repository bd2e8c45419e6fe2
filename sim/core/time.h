#pragma once
// Virtual time: picoseconds since power-on. 2^64 ps is about 213 days.
#include <cstdint>

namespace sim {

using Time = std::uint64_t;

constexpr Time kPicosecond = 1;
constexpr Time kNanosecond = 1000 * kPicosecond;
constexpr Time kMicrosecond = 1000 * kNanosecond;
constexpr Time kMillisecond = 1000 * kMicrosecond;
constexpr Time kSecond = 1000 * kMillisecond;
constexpr Time kNever = ~Time{0};

// Length of `cycles` periods of a clock of `hz`, rounded down.
constexpr Time cycles_to_time(std::uint64_t cycles, std::uint64_t hz) {
  return static_cast<Time>((static_cast<unsigned __int128>(cycles) * kSecond) / hz);
}

// Whole periods of a clock of `hz` that fit in `t`.
constexpr std::uint64_t time_to_cycles(Time t, std::uint64_t hz) {
  return static_cast<std::uint64_t>((static_cast<unsigned __int128>(t) * hz) / kSecond);
}

// First instant at which `cycles` whole periods of a clock of `hz` have passed.
constexpr Time cycles_to_time_ceil(std::uint64_t cycles, std::uint64_t hz) {
  return static_cast<Time>((static_cast<unsigned __int128>(cycles) * kSecond + hz - 1) / hz);
}

inline double to_seconds(Time t) { return static_cast<double>(t) / static_cast<double>(kSecond); }

}  // namespace sim
