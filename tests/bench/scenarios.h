#pragma once
// The watch's scenarios the bench times: a set-up from power-on (not timed)
// and a measured part, both scripts of relative lines, so that they can run
// as two scripts in one process or as one script of the whole program.
#include <string>

#include "core/time.h"
#include "engine/engine.h"

namespace bench {

using sim::Time;

struct Scenario {
  const char* name;
  const char* setup;     // from power-on to the scene
  const char* start;     // the measure begins this long after the set-up's last line
  const char* measured;  // from the start on; its last line quits
};

// Main screen buttons: "Ajustes" (230,50), "C" (72,180), "cA" (160,180),
// "G" (252,180). Keypad codes: 5 is 6, OK is 15.
#define BENCH_MAIN_SCREEN "0s wait-text 19 32 2 \"12:00:0\" 20s\n"
inline const Scenario kScenarios[] = {
    {"start-up", "", "0s", "+0s wait-text 19 32 2 \"12:00:0\" 20s\n+0s quit\n"},
    {"main screen", BENCH_MAIN_SCREEN, "0s", "+60s quit\n"},
    {"stopwatch",
     BENCH_MAIN_SCREEN "+0s touch 72 180\n+0s wait-text 24 22 2 \"<--\" 3s\n+100ms touch 160 195\n", "300ms",
     "+60s quit\n"},
    {"countdown 5 min",
     BENCH_MAIN_SCREEN "+0s touch 160 180\n+0s wait-text 40 90 2 \"Hora:\" 8s\n+300ms key 15\n+400ms key 6\n"
                       "+400ms key 15\n+400ms key 15\n",
     "400ms", "+300s quit\n"},
    {"recorder", BENCH_MAIN_SCREEN "+0s touch 252 180\n+0s wait-text 220 190 2 \"15s\" 3s\n", "100ms",
     "+0s button left\n+7s button left\n+400ms button left\n+4s quit\n"},
    {"settings", BENCH_MAIN_SCREEN "+0s touch 230 50\n+0s wait-text 100 22 2 \"Volumen:\" 3s\n", "300ms",
     "+60s quit\n"},
};
#undef BENCH_MAIN_SCREEN

// The set-up as a script of its own, quitting where the measure starts.
std::string setup_script(const Scenario& s);
// The measured part as a script started at virtual time `t0`.
std::string measured_script(const Scenario& s, Time t0);
// Set-up and measured part as one script from power-on.
std::string whole_script(const Scenario& s);

// A board as the program boots it (console quiet), skipping waits or not.
sim::Engine::Config engine_config(const std::string& image, bool skip);
// Runs a script on `e` to its end; false, with a message, when it failed.
bool run_script(sim::Engine& e, const std::string& text);

}  // namespace bench
