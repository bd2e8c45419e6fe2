#pragma once
// Fast-forwarding pure waits, whatever engine runs the core. Now and then
// the core offers the block about to run; when the analyser finds it the
// head of a pure wait, the passes that can go by before anything they see
// changes are planned, and applied outside the engine: the instruction count
// moves on, and a delay loop's counters take the values its last pass would
// leave. Near waits the core is looked at every probe interval; away from
// them less and less often, so that code that never waits (the main screen's
// drawing) pays next to nothing and a wait it enters is found late by at most
// a small share of what ran before it. A block that is no wait is looked at
// again later and later, and given up once it keeps failing, for as long as
// the code its analysis read is unchanged. A wait that something ended (an
// interrupt, most often) is looked at again as soon as the core is back at
// its head, not a probe interval on: the probes come at growing steps until
// then.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/bus.h"
#include "cpu/instruction_clock.h"
#include "cpu/wait.h"

namespace sim {

class Cpu;

class WaitFastForward {
 public:
  static constexpr std::uint64_t kProbeInterval = 4096;  // instructions between two looks near a wait
  // Away from waits: the interval is this share of the instructions run since
  // the last wait was found, up to kMaxProbeInterval.
  static constexpr std::uint64_t kLateShare = 256;
  static constexpr std::uint64_t kMaxProbeInterval = 1ull << 18;
  static constexpr std::uint64_t kMinSkip = 256;  // instructions worth a stop of the engine
  // Looks at a block that is no wait: the first after this many
  // instructions, then at doubling distances; it is given up after kGiveUpAfter in a row.
  static constexpr std::uint64_t kFirstBackoff = 4 * kProbeInterval;
  static constexpr unsigned kGiveUpAfter = 8;
  static constexpr std::size_t kMaxRetries = 4096;  // blocks remembered as no wait
  // After a skip, the steps at which the core is looked at until it is back at the wait.
  static constexpr std::uint64_t kFirstReturnStep = 16;

  // The count at which the core next offers a block.
  std::uint64_t probe_at() const { return probe_at_; }
  // When to look next, and how often; what was learnt of blocks that are no
  // wait is only a saving, and starts again.
  void state(StateIo& io) {
    io(probe_at_, wait_seen_at_);
    if (!io.loading()) return;
    retry_at_.clear();
    passes_ = 0;
  }
  // Offer the block at the next block boundary, and look often from then on
  // (skipping switched on, a skip made).
  void probe_now(std::uint64_t count) {
    probe_at_ = count;
    wait_seen_at_ = count;
  }
  // No skip now (a debugger is at work): look again one interval on.
  void probe_later(std::uint64_t count) { probe_at_ = count + kProbeInterval; }

  // Whether the block at `pc` about to run at count `count` begins a wait
  // worth skipping before `events_at` (the next event or the run's end).
  // The analyser reads the registers of `core`, SDRAM in `memory` and the
  // models through `bus`, all without effect.
  bool plan(std::uint32_t pc, std::uint64_t count, Time events_at, const InstructionClock& clock,
            const arm::RegisterFile& core, const Bus::Ram& memory, const Bus& bus);

  // What apply() did, for the core's skip listener.
  struct Skipped {
    std::uint64_t instructions, passes;
    std::uint32_t length;
    const std::vector<std::uint32_t>& registers;  // the addresses a pass reads
  };
  // Leaves the core and SDRAM as the planned passes would; the caller moves the count.
  Skipped apply(Cpu& core, const Bus::Ram& memory);

 private:
  bool plan_here(std::uint32_t pc, std::uint64_t count, Time events_at, const InstructionClock& clock,
                 const arm::RegisterFile& core, const WaitSkipper::Memory& mem);
  // Whether the block at `pc` is one to leave alone now: no wait when last
  // analysed, and its code is as it was then.
  bool no_wait(std::uint32_t pc, std::uint64_t count, const WaitSkipper::Memory& mem);
  void failed(std::uint32_t pc, std::uint64_t count);

  WaitSkipper skipper_;
  WaitSkipper::Plan plan_;
  std::uint64_t passes_ = 0;
  std::uint64_t probe_at_ = 0;
  std::uint64_t wait_seen_at_ = 0;  // the count at which a wait was last found
  // The wait skipped last, until the core is back at its head.
  std::uint32_t planned_pc_ = 0;
  std::uint64_t planned_at_ = 0;
  bool returning_ = false;
  std::uint32_t return_to_ = 0;
  std::uint64_t return_from_ = 0, return_step_ = 0;
  struct Retry {
    std::uint64_t at = 0, backoff = 0;
    unsigned failures = 0;
    WaitSkipper::Code code;  // once given up: what the last analysis read
  };
  std::unordered_map<std::uint32_t, Retry> retry_at_;
};

}  // namespace sim
