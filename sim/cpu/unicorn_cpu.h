#pragma once
// The core on Unicorn. The block hook only counts: a translated block's
// instructions are added to the count, and the host is called when the count
// reaches a deadline (the next event, the end of the run, a probe for a pure
// wait) or when something needs the core's attention (an interrupt line, a
// stop). Time is the count times the instruction length, from a base that
// moves when MCLK changes or the core sleeps.
//
// With Unicorn 2.1 the TLB is the host's: pages map to themselves, and pages
// that never held fetched code lack execute permission, so stores to them
// take the engine's fast path; an address no memory answers fails the fill,
// which faults at the exact instruction. With 2.0.1 such an access stops the
// engine and the locator finds the instruction.
#include <unicorn/unicorn.h>

#include <atomic>
#include <memory>
#include <unordered_map>
#include <vector>

#include "cpu/cpu.h"
#include "cpu/locator.h"
#include "cpu/wait.h"

namespace sim {

class UnicornCpu final : public Cpu, private arm::RegisterFile {
 public:
  UnicornCpu(Context& ctx, Bus& bus, const Bus::Ram& memory);
  ~UnicornCpu() override;

  std::string engine() const override;
  bool fast_stores() const override { return virtual_tlb_; }
  void map_mmio(std::uint32_t base, std::uint32_t size) override;
  void set_cycles_per_instruction(unsigned cpi) override;
  Stop run(Time until) override;
  Stop step(std::uint64_t n, Time until) override;
  void arm_step(std::uint64_t n) override;
  void request_break() override;
  void set_breakpoints(const std::vector<std::uint32_t>& addresses) override;
  void set_watchpoints(const std::vector<Watchpoint>& watchpoints) override;
  void set_skipping(bool on) override;
  bool inside_block() const override { return pc_ == inside_pc_ && done_ == inside_count_; }
  void flush_code() override;

  std::uint32_t reg(int n) const override;
  void set_reg(int n, std::uint32_t v) override;
  std::uint32_t cpsr() const override;
  void set_cpsr(std::uint32_t v) override;
  std::uint32_t spsr() const override;

 private:
  std::uint64_t instructions_now() const override { return in_access_ ? done_ + access_index_ : done_; }
  void engine_state(StateIo& io) override;
  std::uint32_t current_pc() const override { return in_access_ ? cur_pc_ + 4 * access_index_ : pc_; }
  void attention() override { deadline_.store(0, std::memory_order_relaxed); }
  void jump(std::uint32_t pc) override;
  void set_spsr(std::uint32_t v) override;
  void write_memory(std::uint32_t addr, const void* data, std::size_t len) override;

  static void hook_block(uc_engine* uc, std::uint64_t addr, std::uint32_t size, void* self);
  static void hook_code(uc_engine* uc, std::uint64_t addr, std::uint32_t size, void* self);
  static void hook_watch(uc_engine* uc, uc_mem_type type, std::uint64_t addr, int size, std::int64_t value,
                         void* self);
  static bool hook_invalid(uc_engine* uc, void* self);
  static void hook_intr(uc_engine* uc, std::uint32_t intno, void* self);
#if UC_API_MINOR >= 1
  static bool hook_tlb(uc_engine* uc, std::uint64_t vaddr, uc_mem_type type, uc_tlb_entry* result, void* self);
#endif
  static std::uint64_t mmio_read(uc_engine* uc, std::uint64_t off, unsigned size, void* self);
  static void mmio_write(uc_engine* uc, std::uint64_t off, unsigned size, std::uint64_t value, void* self);

  // The host's part of a block boundary: events, stops, interrupts, waits.
  void slow_block();
  void stop_here();
  Time time_at(std::uint64_t count) const { return base_time_ + (count - base_count_) * instr_time_; }
  std::uint64_t count_at(Time t) const;
  void rebase(std::uint64_t count, Time at);
  void sync_to(std::uint64_t count) { ctx_.sched.advance_to(time_at(count)); }
  void update_deadline();
  bool needs_attention() const;
  // An access reaching the host: placed at its instruction, time brought there.
  struct AccessScope;
  void begin_access(std::uint32_t addr, unsigned width, bool store);
  void end_access();
  // The run stopped inside a block at instruction `index`: bill what ran.
  void stopped_in_block(std::uint32_t index);
  void fault(std::uint32_t addr, bool write, std::uint32_t index);
  bool handle_error(uc_err err);
  void sleep_until_interrupt(Time until);
  bool mapped(std::uint32_t addr) const;
  void rebuild_code_hooks();
  bool plan_skip();
  void apply_skip();
  void check(uc_err e, const char* what) const;

  uc_engine* uc_ = nullptr;
  bool virtual_tlb_ = false;

  // The block hook's state, kept together.
  std::uint64_t done_ = 0;     // instructions completed before the running block
  std::uint32_t cur_len_ = 0;  // instructions of the running block
  std::uint32_t cur_pc_ = 0;   // its address
  std::atomic<std::uint64_t> deadline_{0};

  Time instr_time_ = 0;
  Time base_time_ = 0;
  std::uint64_t base_count_ = 0;
  Time until_ = 0;
  bool in_run_ = false;
  bool in_access_ = false;
  bool entered_ = false;  // a hook entered an exception and stopped the engine
  std::uint32_t access_index_ = 0;
  std::atomic<bool> break_requested_{false};

  // Stepping and breakpoints work through a per-instruction hook.
  std::vector<std::uint32_t> breakpoints_;
  std::vector<Watchpoint> watchpoints_;
  std::vector<uc_hook> code_hooks_, watch_hooks_;
  bool stepping_ = false;
  std::uint64_t step_end_ = 0;  // instruction count at which a step ends
  bool every_instruction_ = false;
  std::uint32_t code_pc_ = 0;  // the instruction the per-instruction hook saw last
  bool watch_hit_ = false;
  std::uint32_t watch_address_ = 0;  // the hit, until the stop after its instruction
  bool watch_write_ = false;
  std::uint32_t resume_over_ = ~0u;  // where a debug stop left the core: a breakpoint there lets it go once
  std::uint64_t resume_count_ = 0;
  // Where a stop inside a block left the core (see inside_block()).
  std::uint32_t inside_pc_ = ~0u;
  std::uint64_t inside_count_ = ~0ull;

  struct Fault {
    bool active = false;
    std::uint32_t addr = 0;
    bool write = false, fetch = false;
  } fault_;
  std::vector<std::uint8_t> code_pages_;  // SDRAM pages translations were made from

  struct MmioRegion {
    UnicornCpu* cpu;
    std::uint32_t base, size;
  };
  std::vector<std::unique_ptr<MmioRegion>> regions_;

  Locator locator_;

  // Pure waits.
  static constexpr std::uint64_t kNoDeadline = ~0ull;
  static constexpr std::uint64_t kProbeInterval = 4096;   // instructions between two looks for a wait
  static constexpr std::uint64_t kMinSkip = 256;           // instructions worth a stop of the engine
  static constexpr std::uint64_t kMaxBackoff = 1u << 22;  // between looks at a block that is no wait
  class WaitMemory;
  WaitSkipper skipper_;
  WaitSkipper::Plan plan_;
  std::uint64_t skip_passes_ = 0;
  std::uint64_t probe_at_ = 0;
  bool skip_pending_ = false;
  struct Retry {
    std::uint64_t at = 0, backoff = 0;
  };
  std::unordered_map<std::uint32_t, Retry> retry_at_;
};

}  // namespace sim
