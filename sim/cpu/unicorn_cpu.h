#pragma once
// The core on Unicorn: a thin adapter of hooks, registers and mappings over
// the engine-agnostic parts that decide: the instruction clock (count to
// time, the deadline), debug control (breakpoints, watchpoints, steps) and
// the wait fast-forward. The block hook only counts; the host is called
// when the count reaches the deadline or something needs the core's
// attention (an interrupt line, a stop).
//
// With Unicorn 2.1 the TLB is the host's: pages map to themselves, and pages
// that never held fetched code lack execute permission, so stores to them
// take the engine's fast path; an address no memory answers fails the fill,
// which faults at the exact instruction. With 2.0.1 such an access stops the
// engine and the locator finds the instruction.
#include <unicorn/unicorn.h>

#include <map>
#include <memory>
#include <vector>

#include "cpu/cpu.h"
#include "cpu/debug_control.h"
#include "cpu/fast_forward.h"
#include "cpu/instruction_clock.h"
#include "cpu/locator.h"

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
  void request_break() override { clock_.request_stop(); }
  void set_breakpoints(const std::vector<std::uint32_t>& addresses) override;
  void set_watchpoints(const std::vector<Watchpoint>& watchpoints) override;
  void set_catch_faults(bool on) override;
  void set_skipping(bool on) override;
  void flush_code() override;

  std::uint32_t reg(int n) const override;
  void set_reg(int n, std::uint32_t v) override;
  std::uint32_t cpsr() const override;
  void set_cpsr(std::uint32_t v) override;
  std::uint32_t spsr() const override;

 private:
  std::uint64_t instructions_now() const override {
    return phase_ == Phase::Access ? clock_.done() + access_index_ : clock_.done();
  }
  std::uint32_t current_pc() const override {
    return phase_ == Phase::Access ? clock_.block_pc() + 4 * access_index_ : pc_;
  }
  void attention() override { clock_.attention(); }
  void engine_state(StateIo& io) override;
  void jump(std::uint32_t pc) override;
  void set_spsr(std::uint32_t v) override;
  void write_memory(std::uint32_t addr, const void* data, std::size_t len) override;

  static void hook_block(uc_engine* uc, std::uint64_t addr, std::uint32_t size, void* self);
  static void hook_listen(uc_engine* uc, std::uint64_t addr, std::uint32_t size, void* self);
  void listen_blocks() override;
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
  void sync_to(std::uint64_t count) { ctx_.sched.advance_to(clock_.time_at(count)); }
  void update_deadline();
  bool needs_attention() const;
  // An access reaching the host: placed at its instruction, time brought there.
  void begin_access(std::uint32_t addr, unsigned width, bool store);
  void end_access();
  struct Fault {
    std::uint32_t addr = 0;
    bool write = false, fetch = false;
  };
  void record_fault(const Fault& f);
  void fault(std::uint32_t addr, bool write, std::uint32_t index);
  bool handle_error(uc_err err);
  void sleep_until_interrupt(Time until);
  bool mapped(std::uint32_t addr) const;
  static bool same_page(std::uint32_t a, std::uint32_t b) { return (a >> kCodePageBits) == (b >> kCodePageBits); }
  void sync_hooks();
  void retranslate(std::uint32_t addr);
  void debug_stop(const BreakEvent& b, std::uint32_t index);
  void apply_skip();
  void check(uc_err e, const char* what) const;

  // Pages of SDRAM tracked for fetched code; QEMU's pages for this core are 1 KB.
  static constexpr unsigned kCodePageBits = 10;

  uc_engine* uc_ = nullptr;
  bool virtual_tlb_ = false;
  InstructionClock clock_;
  DebugControl debug_;
  WaitFastForward waits_;

  // Where the host is: outside the engine, in a run, or in an access of a run.
  enum class Phase { Out, Running, Access } phase_ = Phase::Out;
  // Why a hook stopped the engine, when the run loop has to act on it: an
  // exception entered, a wait to fast-forward, an access nothing answers, a
  // fault that stops for the debugger.
  enum class Cause { None, Entered, Skip, Fault, Caught } cause_ = Cause::None;
  Fault fault_;  // with Cause::Fault
  Time until_ = 0;
  std::uint32_t access_index_ = 0;  // in the running block, of the access in progress
  Time earliest_before_access_ = kNever;
  std::uint32_t code_pc_ = 0;       // the instruction the per-instruction hook saw last

  // The hooks debug control has now: one per breakpoint, or one for every
  // instruction; one per watchpoint. Stale after a change, until the next run.
  bool hooks_stale_ = false;
  std::map<std::uint32_t, uc_hook> code_hooks_;
  uc_hook all_hook_ = 0;
  std::vector<uc_hook> watch_hooks_;
  std::vector<Watchpoint> watched_;
  std::vector<std::uint8_t> code_pages_;  // SDRAM pages translations were made from
  struct MmioRegion {
    UnicornCpu* cpu;
    std::uint32_t base, size;
  };
  std::vector<std::unique_ptr<MmioRegion>> regions_;
  Locator locator_;
};

}  // namespace sim
