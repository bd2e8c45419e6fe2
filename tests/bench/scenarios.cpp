/*
 * Turns a scenario into script text and runs it on an engine. The scenario can run in two steps,
 * setup_script() and then measured_script() with the virtual time reached, so that the second can
 * be timed alone; or whole_script() gives both in one script.
 */
#include "scenarios.h"

#include <cstdio>
#include <stdexcept>

#include "core/duration.h"
#include "monitor/preload.h"
#include "host/script/runner.h"

namespace bench {

namespace {

// Picoseconds as a script time, exactly ("12.345ns").
std::string as_script_time(Time t) {
  char b[40];
  // The remainder is padded to three digits: 12005 ps must read 12.005ns, not 12.5ns.
  std::snprintf(b, sizeof b, "%llu.%03lluns", static_cast<unsigned long long>(t / sim::kNanosecond),
                static_cast<unsigned long long>(t % sim::kNanosecond));
  return b;
}

Time duration(const std::string& text) {
  std::optional<Time> t = sim::parse_duration(text);
  if (!t) throw std::invalid_argument("bench: not a duration: " + text);
  return *t;
}

// The measured part with its first line (relative) moved to `at`: an
// absolute time, or one relative to the line before when `relative`.
std::string retimed(const Scenario& s, Time offset, bool relative) {
  // Only the first line's time is rewritten. With an offset of 3 s, a first line at +200ms moves
  // to 3200000000.000ns, or to the same with a plus sign when relative.
  std::string m = s.measured;
  std::size_t space = m.find(' ');
  if (m.empty() || m[0] != '+' || space == std::string::npos)
    throw std::invalid_argument(std::string("bench: ") + s.name + ": the measured part starts with a relative line");
  Time at = offset + duration(m.substr(1, space - 1));
  return (relative ? "+" : "") + as_script_time(at) + m.substr(space);
}

}  // namespace

std::string setup_script(const Scenario& s) { return std::string(s.setup) + "+" + s.start + " quit\n"; }

std::string measured_script(const Scenario& s, Time t0) { return retimed(s, t0, false); }

// No quit line stands between the parts here, so the start delay is added to the first measured
// line instead.
std::string whole_script(const Scenario& s) { return s.setup + retimed(s, duration(s.start), true); }

sim::Engine::Config engine_config(const std::string& image, bool skip) {
  sim::Engine::Config c;
  c.image = image;
  c.machine.board.skip_waits = skip;
  c.prepare = [](sim::Machine& m) {
    m.board().diag.set_echo(false);
    sim::place_assets(m.board(), ASSETS_DIR);
  };
  return c;
}

bool run_script(sim::Engine& e, const std::string& text) {
  sim::host::ScriptRunner r(e, sim::host::parse_script(text, "bench"), [](const std::string& s) {
    std::fprintf(stderr, "bench: %s\n", s.c_str());
  });
  constexpr Time kSlice = 100 * sim::kMillisecond;
  while (!r.quit() && !r.finished() && !e.machine().stopped()) r.advance(e.now() + kSlice);
  // Reaching the end is not enough: a failed script step or a stopped machine also makes the run
  // fail.
  if (r.failures() == 0 && !e.machine().stopped()) return true;
  std::fprintf(stderr, "bench: the scenario failed\n");
  return false;
}

}  // namespace bench
