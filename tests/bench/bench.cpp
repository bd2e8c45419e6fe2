// make bench: how fast the simulator runs the watch's real scenarios, with
// pure waits fast-forwarded and with every instruction run (--no-skip), in
// this process and as the program a user starts; and how close the main
// screen comes to the bare engine. Runs are interleaved: every scenario and
// mode once a round, so that the machine's drift spreads over all figures;
// each figure is the median of the rounds. Then how well the watch keeps
// time at three cycle models.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bare_engine.h"
#include "keeping_time.h"
#include "scenarios.h"
#include "whole_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using bench::Scenario;

constexpr double kBareSeconds = 0.3;  // host time of each bare-engine figure

struct InProcess {
  double speed = 0;          // virtual time per wall time
  double executed_mips = 0;  // instructions run, not skipped, per wall second
  double skipped_share = 0;  // of the instructions the measured part accounted for
  sim::Time end = 0;         // virtual time at the end of the scenario
};

InProcess measure(const std::string& image, const Scenario& s, bool skip) {
  sim::Engine e(bench::engine_config(image, skip));
  if (!bench::run_script(e, bench::setup_script(s))) std::exit(1);
  const sim::Cpu& cpu = e.board().cpu;
  std::uint64_t i0 = cpu.instructions(), k0 = cpu.skipped();
  sim::Time t0 = e.now();
  auto w0 = Clock::now();
  if (!bench::run_script(e, bench::measured_script(s, t0))) std::exit(1);
  double wall = std::chrono::duration<double>(Clock::now() - w0).count();
  auto all = static_cast<double>(cpu.instructions() - i0), skipped = static_cast<double>(cpu.skipped() - k0);
  return {sim::to_seconds(e.now() - t0) / wall, (all - skipped) / wall / 1e6, all > 0 ? skipped / all : 0, e.now()};
}

struct Samples {
  std::vector<double> speed, executed_mips, skipped_share, speed_no_skip, mips_no_skip, process_speed, process_ms;
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// (max - min) / median, in percent.
double spread(const std::vector<double>& v) {
  double m = median(v);
  if (v.empty() || m <= 0) return 0;
  auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  return 100 * (*hi - *lo) / m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench IMAGE.elf [rounds] [timekeeping-seconds]\n");
    return 2;
  }
  std::string image = argv[1];
  int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  unsigned keeping = argc > 3 ? static_cast<unsigned>(std::max(3, std::atoi(argv[3]))) : 60;
  {
    sim::Engine probe(bench::engine_config(image, true));
    const sim::Cpu& cpu = probe.board().cpu;
    std::printf("CPU engine: %s%s; medians of %d interleaved round(s)\n", cpu.engine().c_str(),
                cpu.fast_stores() ? " (host TLB: fast stores)" : " (no host TLB: slow stores)", rounds);
  }

  constexpr std::size_t kCount = std::size(bench::kScenarios);
  std::vector<Samples> samples(kCount);
  std::vector<double> bare, bare_hooked, bare_clocked;
  std::uint64_t pass = 0;
  for (int r = 0; r < rounds; ++r) {
    std::optional<bench::BareFigures> b = bench::bare_main_screen(image, kBareSeconds);
    if (!b) {
      std::fprintf(stderr, "bench: the bare engine could not run the main screen's loop\n");
      return 1;
    }
    bare.push_back(b->mips);
    bare_hooked.push_back(b->mips_block_hook);
    bare_clocked.push_back(b->mips_clock_hook);
    pass = b->pass_instructions;
    for (std::size_t i = 0; i < kCount; ++i) {
      const Scenario& s = bench::kScenarios[i];
      Samples& out = samples[i];
      InProcess a = measure(image, s, true);
      out.speed.push_back(a.speed);
      out.executed_mips.push_back(a.executed_mips);
      out.skipped_share.push_back(100 * a.skipped_share);
      InProcess n = measure(image, s, false);
      out.speed_no_skip.push_back(n.speed);
      out.mips_no_skip.push_back(n.executed_mips);
      std::optional<double> wall = bench::whole_process(image, bench::whole_script(s), true);
      if (!wall) {
        std::fprintf(stderr, "bench: the program did not run %s to its end\n", s.name);
        return 1;
      }
      out.process_speed.push_back(sim::to_seconds(a.end) / *wall);
      out.process_ms.push_back(1000 * *wall);
    }
    std::fprintf(stderr, "bench: round %d of %d done\n", r + 1, rounds);
  }

  std::printf("%-16s | %-37s | %-18s | %-17s |\n", "", "skipping waits (measured part)", "--no-skip",
              "whole program");
  std::printf("%-16s | %8s %6s %10s %9s | %8s %9s | %8s %8s | %7s\n", "scenario", "x real", "spread", "executed",
              "skipped", "x real", "M instr/s", "x real", "wall ms", "of bare");
  std::printf("%-16s | %8s %6s %10s %9s | %8s %9s | %8s %8s |\n", "", "time", "", "M instr/s", "", "time", "",
              "time", "");
  double bare_mips = median(bare);
  for (std::size_t i = 0; i < kCount; ++i) {
    const Samples& s = samples[i];
    bool main_screen = std::string(bench::kScenarios[i].name) == "main screen";
    char share[16] = "";
    if (main_screen && bare_mips > 0) std::snprintf(share, sizeof share, "%7.2f", median(s.executed_mips) / bare_mips);
    std::printf("%-16s | %8.1f %5.0f%% %10.0f %8.1f%% | %8.1f %9.0f | %8.1f %8.0f | %s\n", bench::kScenarios[i].name,
                median(s.speed), spread(s.speed), median(s.executed_mips), median(s.skipped_share),
                median(s.speed_no_skip), median(s.mips_no_skip), median(s.process_speed), median(s.process_ms), share);
  }
  std::printf("spread: (max - min) / median of the skipping x real time over the rounds\n");
  std::printf("bare engine, the main screen's loop (%llu instructions a pass): %.0f M instr/s without hooks "
              "(spread %.0f%%), %.0f (%.2f) with a block hook that counts, %.0f (%.2f) with the simulator's "
              "clock as the block hook\n",
              static_cast<unsigned long long>(pass), bare_mips, spread(bare), median(bare_hooked),
              median(bare_hooked) / bare_mips, median(bare_clocked), median(bare_clocked) / bare_mips);
  std::fflush(stdout);

  std::printf("keeping time: the stopwatch's reading and the countdown's seconds against virtual time\n");
  for (unsigned cpi : {3u, 6u, 12u})
    bench::report_error("stopwatch", cpi, keeping, bench::stopwatch_error(image.c_str(), cpi, keeping));
  for (unsigned cpi : {3u, 6u, 12u})
    bench::report_error("countdown", cpi, keeping, bench::countdown_error(image.c_str(), cpi, keeping));
  return 0;
}
