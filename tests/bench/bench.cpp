// make bench: how fast the simulator runs the real image, in two regimes.
//  - busy-wait: the calibrated delay loop, as every debounce and pause runs;
//  - interrupts: a timer 0 tick at a high rate with a minimal handler, so the
//    cost of exception entry and return dominates.
// Prints guest instructions per wall second and virtual time per wall time.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "machine/machine.h"

namespace {

using Clock = std::chrono::steady_clock;

// Acknowledges timer 0, counts itself and returns: stmfd sp!,{r0,r1};
// ldr r0,=I_ISPC; mov r1,#BIT_TIMER0; str r1,[r0]; ldr r0,=count;
// ldr r1,[r0]; add r1,r1,#1; str r1,[r0]; ldmfd sp!,{r0,r1}; subs pc,lr,#4
constexpr std::uint32_t kTickHandler[] = {0xe92d0003, 0xe59f001c, 0xe3a01a02, 0xe5801000, 0xe59f0014, 0xe5901000,
                                          0xe2811001, 0xe5801000, 0xe8bd0003, 0xe25ef004, 0x01e00024, 0x0c401000};
// Free SDRAM between the preloaded sounds, far from the stacks: code placed
// near the stacks makes every store to them take Unicorn's slow path.
constexpr std::uint32_t kHandlerAddress = 0x0c400000;
constexpr std::uint32_t kCountAddress = 0x0c401000;  // not on the handler's page

struct Figures {
  double wall, virt;
  std::uint64_t instructions;
};

Figures measure(sim::Machine& m, const char* fn, std::uint32_t seconds) {
  std::uint64_t i0 = m.board().cpu.instructions();
  sim::Time t0 = m.board().now();
  auto w0 = Clock::now();
  m.call(fn, {seconds}, (seconds + 5) * sim::kSecond);
  double wall = std::chrono::duration<double>(Clock::now() - w0).count();
  return {wall, sim::to_seconds(m.board().now() - t0), m.board().cpu.instructions() - i0};
}

void report(const char* name, const Figures& f, unsigned cpi) {
  double board_ips = 64e6 / cpi;
  std::printf("%-12s %6.2f s virtual in %6.3f s wall: %7.1f M guest instructions/s, %6.2fx real time "
              "(the board runs %.0f M/s)\n",
              name, f.virt, f.wall, f.instructions / f.wall / 1e6, f.virt / f.wall, board_ips / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench IMAGE.elf [seconds]\n");
    return 2;
  }
  std::uint32_t seconds = argc > 2 ? static_cast<std::uint32_t>(std::stoul(argv[2])) : 10;
  sim::Machine::Options opt;
  sim::Machine m(argv[1], opt);
  m.board().diag.set_echo(false);
  m.call("sys_init");
  m.call("timers_init", {}, 5 * sim::kSecond);
  unsigned cpi = m.board().cpu.cycles_per_instruction();

  report("busy-wait", measure(m, "sw_delay_s", seconds), cpi);

  std::memcpy(m.board().sdram(kHandlerAddress, sizeof kTickHandler), kTickHandler, sizeof kTickHandler);
  m.board().cpu.flush_code();
  constexpr std::uint32_t kTicksPerSecond = 20000;
  m.call("timer0_open_tick", {kHandlerAddress, kTicksPerSecond});
  // Host calls give the caller's CPSR back, and the monitor entered with IRQs
  // off: open them at the core as sys_init would have for main.
  m.board().cpu.set_cpsr(m.board().cpu.cpsr() & ~sim::Cpu::kCpsrI);
  report("interrupts", measure(m, "sw_delay_s", seconds), cpi);
  std::printf("(interrupts: timer 0 at %u ticks/s, a 10-instruction handler, %u taken)\n", kTicksPerSecond,
              m.read32(kCountAddress));
  return 0;
}
