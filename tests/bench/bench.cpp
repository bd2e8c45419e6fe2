// make bench: how fast the simulator runs the watch's real scenarios, with
// pure waits fast-forwarded and with every instruction run (--no-skip).
// Each scenario is a set-up (not timed) and a measured part, both scripts;
// the figures are virtual time per wall time and guest instructions per
// wall second, the minimum and median over the runs. Then how well the
// watch keeps time at three cycle models.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "keeping_time.h"
#include "monitor/preload.h"
#include "host/script/runner.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Scenario {
  const char* name;
  const char* setup;     // script from power-on to where the measure starts
  const char* measured;  // script of the measured part
};

// Main screen buttons: "C" (72,180), "cA" (160,180), "G" (252,180). Keypad
// codes: 5 is 0x6, 0 is 0xe, OK is 0xf.
const Scenario kScenarios[] = {
    {"start-up", "", "0s wait-text 19 32 2 \"12:00:0\" 20s\n+0s quit\n"},
    {"main screen", "0s wait-text 19 32 2 \"12:00:0\" 20s\n+0s quit\n", "+60s quit\n"},
    {"stopwatch", "0s wait-text 19 32 2 \"12:00:0\" 20s\n+0s touch 72 180\n+0s wait-text 24 22 2 \"<--\" 3s\n"
                  "+100ms touch 160 195\n+300ms quit\n",
     "+60s quit\n"},
    {"countdown 5 min", "0s wait-text 19 32 2 \"12:00:0\" 20s\n+0s touch 160 180\n"
                        "+0s wait-text 40 90 2 \"Hora:\" 8s\n+300ms key 15\n+400ms key 6\n+400ms key 15\n"
                        "+400ms key 15\n+400ms quit\n",
     "+300s quit\n"},
    {"recorder", "0s wait-text 19 32 2 \"12:00:0\" 20s\n+0s touch 252 180\n+0s wait-text 220 190 2 \"15s\" 3s\n"
                 "+100ms quit\n",
     "0s button left\n+7s button left\n+400ms button left\n+4s quit\n"},
};

struct Figures {
  double speed, mips;
};

sim::Engine::Config config(const std::string& image, bool skip) {
  sim::Engine::Config c;
  c.image = image;
  c.machine.board.skip_waits = skip;
  c.prepare = [](sim::Machine& m) {
    m.board().diag.set_echo(false);
    sim::place_assets(m.board(), ASSETS_DIR);
  };
  return c;
}

void run_script(sim::Engine& e, const char* text) {
  sim::host::ScriptRunner r(e, sim::host::parse_script(text, "bench"), [](const std::string& s) {
    std::fprintf(stderr, "bench: %s\n", s.c_str());
  });
  while (!r.quit() && !r.finished() && !e.machine().stopped()) r.advance(e.now() + 100 * sim::kMillisecond);
  if (r.failures() || e.machine().stopped()) {
    std::fprintf(stderr, "bench: the scenario failed\n");
    std::exit(1);
  }
}

Figures measure(const std::string& image, const Scenario& s, bool skip) {
  sim::Engine e(config(image, skip));
  run_script(e, s.setup);
  std::uint64_t i0 = e.board().cpu.instructions();
  sim::Time t0 = e.now();
  auto w0 = Clock::now();
  run_script(e, s.measured);
  double wall = std::chrono::duration<double>(Clock::now() - w0).count();
  double virt = sim::to_seconds(e.now() - t0);
  return {virt / wall, static_cast<double>(e.board().cpu.instructions() - i0) / wall / 1e6};
}

struct Stat {
  double min, median;
};
Stat stat(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2]};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench IMAGE.elf [runs] [timekeeping-seconds]\n");
    return 2;
  }
  std::string image = argv[1];
  int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  unsigned keeping = argc > 3 ? static_cast<unsigned>(std::max(3, std::atoi(argv[3]))) : 60;
  {
    sim::Engine probe(config(image, true));
    const sim::Cpu& cpu = probe.board().cpu;
    std::printf("CPU engine: %s%s; %d run(s) each, min and median\n", cpu.engine().c_str(),
                cpu.fast_stores() ? " (host TLB: fast stores)" : " (no host TLB: slow stores)", runs);
  }
  std::printf("%-16s %22s %22s   %22s %22s\n", "", "skipping waits", "", "--no-skip", "");
  std::printf("%-16s %22s %22s   %22s %22s\n", "scenario", "x real time", "M instr/s", "x real time", "M instr/s");
  for (const Scenario& s : kScenarios) {
    std::printf("%-16s", s.name);
    for (bool skip : {true, false}) {
      std::vector<double> speed, mips;
      for (int i = 0; i < runs; ++i) {
        Figures f = measure(image, s, skip);
        speed.push_back(f.speed);
        mips.push_back(f.mips);
      }
      Stat a = stat(speed), b = stat(mips);
      std::printf(" %10.1f / %-10.1f %10.0f / %-10.0f%s", a.min, a.median, b.min, b.median, skip ? "  " : "");
    }
    std::printf("\n");
    std::fflush(stdout);
  }

  std::printf("keeping time: the stopwatch's reading and the countdown's seconds against virtual time\n");
  for (unsigned cpi : {3u, 6u, 12u})
    bench::report_error("stopwatch", cpi, keeping, bench::stopwatch_error(image.c_str(), cpi, keeping));
  for (unsigned cpi : {3u, 6u, 12u})
    bench::report_error("countdown", cpi, keeping, bench::countdown_error(image.c_str(), cpi, keeping));
  return 0;
}
