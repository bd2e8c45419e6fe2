#pragma once
// Pure waits: a loop whose every pass does the same thing until something
// outside it changes (an event fires, a register's value moves on), or that
// only counts a delay down. The analyser interprets one pass of the loop from
// the core's present state; when the pass comes back to where it started with
// the state unchanged (a spin), or with counters moved by a constant and the
// way out depending on one counter alone (a delay), the core can account for
// whole passes without running them. Anything it does not fully understand
// (mode changes, stores to registers, unaligned accesses, Thumb) is no wait.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/device.h"
#include "core/time.h"
#include "cpu/arm.h"

namespace sim {

class WaitSkipper {
 public:
  // What the analyser reads besides the registers; reading has no effect.
  struct Memory {
    virtual ~Memory() = default;
    // SDRAM bytes, or nullptr outside SDRAM.
    virtual const std::uint8_t* sdram(std::uint32_t addr, unsigned width) const = 0;
    // What a read of a register gives now (see Device::peek); nothing when
    // it cannot be read without an effect.
    virtual std::optional<Device::Peek> peek(std::uint32_t addr, unsigned width) const = 0;
  };

  // Where a value lives: a register, an SDRAM word, or the flags.
  struct Place {
    enum Kind : std::uint8_t { Register, Word, Flags } kind;
    std::uint32_t where;  // register number or word address
    bool operator==(const Place&) const = default;
  };

  // A pass found to be a pure wait.
  struct Plan {
    std::uint32_t length = 0;     // instructions per pass
    bool reads_registers = false;
    std::vector<std::uint32_t> registers;  // the addresses it reads
    std::uint32_t last_read = 0;  // offset in the pass of its last register read
    Time holds = kNever;          // what it reads of the registers keeps its value until then
    // Passes that still come back to the head (a delay's count), the
    // counters and what follows them. A follower's value is its counter's value at the
    // start of the last pass plus `offset`; the flags are those of
    // `flag_op` between that value and `offset` (swapped when `reversed`).
    std::uint64_t passes_left = 0;
    struct Counter {
      Place place;
      std::uint32_t start, step;
    };
    struct Follower {
      Place place;
      int counter;
      std::uint32_t offset;
      unsigned flag_op = 0;
      bool reversed = false;
      std::uint32_t operand = 0;  // flags: the other operand
    };
    std::vector<Counter> counters;
    std::vector<Follower> followers;
    std::vector<std::pair<Place, std::uint32_t>> constants;  // set the same way by every pass
  };

  // Interprets one pass from `head` with the registers in `regs`; true when it is a pure wait.
  bool analyse(std::uint32_t head, const arm::RegisterFile& regs, const Memory& mem, Plan& plan) const;

  // The state a delay leaves after `passes` passes (at least 1).
  struct State {
    std::vector<std::pair<int, std::uint32_t>> registers;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> words;
    bool set_flags = false;
    std::uint32_t flags = 0;
  };
  static State advance(const Plan& plan, std::uint64_t passes);

  static constexpr std::uint32_t kMaxPass = 256;  // instructions
  static constexpr std::uint64_t kUnlimited = ~0ull;
};

}  // namespace sim
