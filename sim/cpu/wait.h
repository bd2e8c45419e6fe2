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
#include <unordered_map>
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
      bool operator==(const Counter&) const = default;
    };
    struct Follower {
      Place place;
      int counter;
      std::uint32_t offset;
      unsigned flag_op = 0;
      bool reversed = false;
      std::uint32_t operand = 0;  // flags: the other operand
      bool operator==(const Follower&) const = default;
    };
    std::vector<Counter> counters;
    std::vector<Follower> followers;
    std::vector<std::pair<Place, std::uint32_t>> constants;  // set the same way by every pass
    bool operator==(const Plan&) const = default;
  };

  // A register read by a pass: where, and what it gave.
  struct Read {
    std::uint32_t addr;
    unsigned width;
    std::uint32_t value, moving;
  };

  // Interprets one pass from `head` with the registers in `regs`; true when
  // it is a pure wait. A loop found before is known again without another
  // interpretation when all that its pass read is as it was then, but for
  // its counters: the plan is that one's, counted from where they are now.
  bool analyse(std::uint32_t head, const arm::RegisterFile& regs, const Memory& mem, Plan& plan);
  // The instructions (address, word) the last analysis that interpreted a
  // pass read, in the order it read them, also when it found no wait.
  using Words = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  const Words& code_read() const { return code_read_; }
  // Such instructions kept to be compared again: while they are the same,
  // the loop reads the same. Runs of consecutive words.
  struct Code {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;  // first address, words
    std::vector<std::uint32_t> words;
    static Code of(const Words& read);
    bool same(const Memory& mem) const;
  };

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
  static constexpr std::size_t kMaxKnown = 256;  // loops remembered

 private:
  // A wait as its analysis found it, with everything the pass read.
  struct Known {
    std::uint32_t cpsr = 0;
    std::uint32_t regs[15] = {};
    std::uint32_t free_regs = 0;  // bit n: register n is a counter or unread, free to differ
    bool flags_free = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> code, words;  // SDRAM words but the counters'
    std::vector<Read> reads;
    bool moving = false;  // the plan holds only while the registers' moving bits do
    // A delay's way out: the compare of its counter and the branch on it.
    bool exits = false, exit_taken = false, exit_reversed = false;
    int exit_counter = -1;
    unsigned exit_op = 0, exit_cond = 0;
    std::uint32_t exit_offset = 0, exit_operand = 0;
    Plan plan;
  };
  bool interpret(std::uint32_t head, const arm::RegisterFile& regs, const Memory& mem, Plan& plan, Known& k);
  bool recall(const Known& k, const arm::RegisterFile& regs, const Memory& mem, Plan& plan) const;

  std::unordered_map<std::uint32_t, Known> known_;  // by head
  Words code_read_;
};

}  // namespace sim
