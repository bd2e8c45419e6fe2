#pragma once
// The speeds a run can be paced at, virtual time per wall time, wherever one
// is asked for (the command line, the web page).
namespace sim {

// Slower than a thousandth of real time nothing would be seen to happen; a
// million times faster is as fast as the host goes anyway.
constexpr double kMinSpeed = 1e-3, kMaxSpeed = 1e6;
constexpr const char* kSpeedRange = "from 0.001 to 1000000";

// False for NaN too.
constexpr bool speed_allowed(double factor) { return factor >= kMinSpeed && factor <= kMaxSpeed; }

}  // namespace sim
