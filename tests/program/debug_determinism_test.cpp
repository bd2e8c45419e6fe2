// A debugger changes nothing of a scripted run: with breakpoints and
// watchpoints set and hit, steps from where they stopped, and pauses at any
// moment (Ctrl-C) then resumes, every wait matches at the same virtual time
// and the run ends at the same instruction as without them. The script is
// served as the program serves it, the debugger's part played between slices.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"
#include "host/script/runner.h"

namespace {

using namespace harness;

// Opens the stopwatch and starts it: touches through isr_ts, a screen drawn
// between settled pictures, waits on the LEDs and the console.
constexpr char kScript[] =
    "0s wait-text 19 32 2 \"12:00:0\" 30s\n"
    "+0s wait-led left on 3s\n"
    "+0s uart \"1\" 20ms\n"
    "+0s wait-uart -re \"Latidos por minuto: 61\" 1s\n"
    "+0s wait-settled 2s\n"
    "+500ms touch 72 180\n"
    "+0s wait-change 170 30 130 40 2s\n"
    "+0s wait-settled 2s\n"
    "+300ms touch 160 195\n"
    "+0s wait-settled 90 70 150 40 2s\n"
    "+200ms quit\n";

struct Result {
  std::vector<std::string> matches;
  std::uint64_t instructions = 0;
  Time end = 0;
  int stops = 0;
};

// What the debugger does: before the run (points to set), and at each stop
// of the board (step, remove, or just go on).
struct Debugger {
  std::function<void(Harness&)> before = [](Harness&) {};
  std::function<void(Harness&, const sim::Cpu::BreakEvent&, int stop)> at_stop =
      [](Harness& h, const sim::Cpu::BreakEvent&, int) { h.engine().resume(); };
  std::vector<Time> interrupts = {};  // Ctrl-C at these times, a resume right after
};

Result run(const Debugger& d) {
  Harness h;
  sim::Engine& e = h.engine();
  Result r;
  sim::host::ScriptRunner script(e, sim::host::parse_script(kScript, "t"),
                                 [](const std::string& m) { ADD_FAILURE() << m; });
  script.set_match_log([&](const std::string& m) { r.matches.push_back(m); });
  d.before(h);
  std::vector<std::unique_ptr<sim::Event>> interrupts;
  for (Time t : d.interrupts) {
    interrupts.push_back(std::make_unique<sim::Event>(h.board().sched, [&e] { e.pause(); }));
    interrupts.back()->schedule_at(t);
  }
  std::vector<sim::Cpu::BreakEvent> stops;
  e.on_break([&](const sim::Cpu::BreakEvent& b) { stops.push_back(b); });
  sim::Engine::Serve serve;
  serve.limit = s(60);
  serve.run_slice = [&](Time end) { script.advance(end); };
  serve.done = [&] { return script.quit() || script.finished(); };
  serve.between = [&] {
    if (e.state() != sim::Engine::State::Paused) return;
    if (stops.empty()) {
      e.resume();  // an interrupt
    } else {
      sim::Cpu::BreakEvent b = stops.front();
      stops.erase(stops.begin());
      d.at_stop(h, b, r.stops++);
    }
  };
  e.serve(serve);
  EXPECT_TRUE(script.quit());
  EXPECT_EQ(script.failures(), 0);
  r.instructions = e.board().cpu.instructions();
  r.end = e.now();
  return r;
}

TEST(DebugDeterminism, StopsStepsAndInterruptsChangeNoMatchAndNoInstruction) {
  const Result plain = run({});
  ASSERT_EQ(plain.matches.size(), 7u);
  struct Case {
    const char* what;
    Debugger d;
  } cases[] = {
      {"a breakpoint left set", {[](Harness& h) { h.engine().add_breakpoint(h.symbol("isr_ts")); }}},
      {"steps at each stop",
       {[](Harness& h) { h.engine().add_breakpoint(h.symbol("isr_ts")); },
        [](Harness& h, const sim::Cpu::BreakEvent& b, int stop) {
          if (b.kind == sim::Cpu::BreakEvent::Breakpoint && stop < 12) h.engine().step(1 + stop % 3);
          else h.engine().resume();
        }}},
      {"a watchpoint",
       {[](Harness& h) { h.engine().add_watchpoint(h.symbol("flagTs"), 1, sim::Cpu::Watch::Write); }}},
      {"a breakpoint removed at its third stop",
       {[](Harness& h) { h.engine().add_breakpoint(h.symbol("isr_ts")); },
        [](Harness& h, const sim::Cpu::BreakEvent&, int stop) {
          if (stop == 2) h.engine().clear_breakpoints();
          h.engine().resume();
        }}},
      {"interrupts", {.interrupts = {ms(5230), ms(6180), ms(6800), ms(6801), ms(7000)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result r = run(c.d);
    EXPECT_GT(r.stops + static_cast<int>(c.d.interrupts.size()), 0) << "the debugger stopped the board";
    EXPECT_EQ(r.matches, plain.matches);
    EXPECT_EQ(r.instructions, plain.instructions);
    EXPECT_EQ(r.end, plain.end);
  }
}

}  // namespace
