#pragma once
// The limit the simulator works against: the watch's main-screen loop in
// Unicorn alone, as the simulator left it at the loop's head, with SDRAM
// mapped, the I/O windows as plain RAM and no interrupts. Without hooks but
// one at the loop's head that counts passes; then again with a block hook
// that only counts instructions; and with the simulator's own clock in the
// block hook (count, block, deadline), which no run of the core can do without.
#include <cstdint>
#include <optional>
#include <string>

namespace bench {

struct BareFigures {
  std::uint64_t pass_instructions = 0;  // of one pass of the loop
  double mips = 0;                      // M instructions/s, no hooks
  double mips_block_hook = 0;           // with a counting block hook
  double mips_clock_hook = 0;           // with the simulator's instruction clock as the block hook
};

// Each figure from about `seconds` of host time; nullopt when the watch did
// not reach its main screen.
std::optional<BareFigures> bare_main_screen(const std::string& image, double seconds);

}  // namespace bench
