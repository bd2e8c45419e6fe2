#include "cpu/unicorn_cpu.h"

#include <algorithm>
#include <stdexcept>

namespace sim {

namespace {

// Indexed by ARM register number. The table is needed because Unicorn's ids for SP, LR and PC do
// not follow those of R0 to R12.
constexpr int kRegIds[16] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,
                             UC_ARM_REG_R4, UC_ARM_REG_R5, UC_ARM_REG_R6,  UC_ARM_REG_R7,
                             UC_ARM_REG_R8, UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
                             UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC};

}  // namespace

std::unique_ptr<Cpu> Cpu::create(Context& ctx, Bus& bus, const Bus::Ram& memory) {
  return std::make_unique<UnicornCpu>(ctx, bus, memory);
}

UnicornCpu::UnicornCpu(Context& ctx, Bus& bus, const Bus::Ram& memory)
    : Cpu(ctx, bus, memory),
      code_pages_(memory.size >> kCodePageBits),
      locator_([&m = memory_](std::uint32_t addr, std::uint32_t words) -> const std::uint32_t* {
        return addr & 3 ? nullptr : reinterpret_cast<const std::uint32_t*>(m.at(addr, 4 * words));
      }) {
  check(uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc_), "uc_open");
  // ARMv4T like the ARM7TDMI, so that instructions it lacks stay undefined.
  check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_TI925T), "cpu model");
  uc_hook h;
#if UC_API_MINOR >= 1
  check(uc_ctl_tlb_mode(uc_, UC_TLB_VIRTUAL), "virtual TLB");
  check(uc_hook_add(uc_, &h, UC_HOOK_TLB_FILL, reinterpret_cast<void*>(&UnicornCpu::hook_tlb), this, 1, 0),
        "TLB hook");
  virtual_tlb_ = true;
#endif
  check(uc_mem_map_ptr(uc_, memory_.base, memory_.size, UC_PROT_ALL, memory_.data), "map SDRAM");
  check(uc_hook_add(uc_, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(&UnicornCpu::hook_block), this, 1, 0),
        "block hook");
  check(uc_hook_add(uc_, &h, UC_HOOK_INSN_INVALID, reinterpret_cast<void*>(&UnicornCpu::hook_invalid), this, 1, 0),
        "invalid hook");
  check(uc_hook_add(uc_, &h, UC_HOOK_INTR, reinterpret_cast<void*>(&UnicornCpu::hook_intr), this, 1, 0),
        "intr hook");

  set_cycles_per_instruction(cpi_);
  ctx_.mclk.on_change([this](std::uint64_t) {
    clock_.set_instruction_time(instructions_now(), ctx_.mclk.cycles(cpi_));
    update_deadline();
  });
  ctx_.diag.set_context([this] { return ctx_.sched.now(); }, [this] { return current_pc(); });
  set_cpsr(static_cast<std::uint32_t>(Mode::Svc) | kCpsrI | kCpsrF);
}

UnicornCpu::~UnicornCpu() {
  if (!watched_.empty()) bus_.watch_master_writes({});
  if (uc_) uc_close(uc_);
}

std::string UnicornCpu::engine() const {
  unsigned major = 0, minor = 0;
  unsigned v = uc_version(&major, &minor);
  return "Unicorn " + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string((v >> 8) & 0xff);
}

void UnicornCpu::check(uc_err e, const char* what) const {
  if (e != UC_ERR_OK) throw std::runtime_error(std::string("unicorn: ") + what + ": " + uc_strerror(e));
}

void UnicornCpu::map_mmio(std::uint32_t base, std::uint32_t size) {
  // Held by pointer because the engine keeps the region's address, which must not move when the
  // vector grows.
  regions_.push_back(std::make_unique<MmioRegion>(MmioRegion{this, base, size}));
  MmioRegion* r = regions_.back().get();
  check(uc_mmio_map(uc_, base, size, &UnicornCpu::mmio_read, r, &UnicornCpu::mmio_write, r), "map MMIO");
}

void UnicornCpu::set_cycles_per_instruction(unsigned cpi) {
  cpi_ = cpi == 0 ? 1 : cpi;
  clock_.set_instruction_time(instructions_now(), ctx_.mclk.cycles(cpi_));
}

bool UnicornCpu::needs_attention() const {
  return halted_ || idle_ || cause_ != Cause::None || clock_.stop_requested() || (irq_ && irq_->level()) ||
         (fiq_ && fiq_->level());
}

void UnicornCpu::update_deadline() {
  if (phase_ == Phase::Out || needs_attention()) {
    clock_.attention();
    return;
  }
  std::uint64_t d = clock_.count_at(std::min(ctx_.sched.next_due(), until_));
  d = std::min(d, debug_.step_end());
  if (skipping_) d = std::min(d, waits_.probe_at());
  clock_.set_deadline(d);
}

// Runs before every translated block. Kept short: it is the hot path.
void UnicornCpu::hook_block(uc_engine*, std::uint64_t addr, std::uint32_t size, void* self) {
  auto* c = static_cast<UnicornCpu*>(self);
  if (c->clock_.enter_block(static_cast<std::uint32_t>(addr), size >> 2)) c->slow_block();
}

// Added after the counting hook, so it runs after it: the count includes the block before.
void UnicornCpu::hook_listen(uc_engine*, std::uint64_t addr, std::uint32_t size, void* self) {
  auto* c = static_cast<UnicornCpu*>(self);
  for (auto& f : c->block_listeners_) f(static_cast<std::uint32_t>(addr), size >> 2);
}

void UnicornCpu::listen_blocks() {
  uc_hook h;
  check(uc_hook_add(uc_, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(&UnicornCpu::hook_listen), this, 1, 0),
        "block listener hook");
  flush_code();  // translations made before have no call to it
}

void UnicornCpu::stop_here() {
  pc_ = clock_.block_pc();
  clock_.leave_block();
  uc_emu_stop(uc_);
}

void UnicornCpu::slow_block() {
  const std::uint32_t pc = clock_.block_pc();
  const std::uint64_t done = clock_.done();
  pc_ = pc;
  sync_to(done);
  if (debug_.inside(pc, done)) {
    // Not a block boundary of the run without the stop: interrupts, sleep,
    // requests and the run's end wait for the block's end.
    if (halted_ || debug_.step_due(done)) {
      if (!halted_) break_ = {BreakEvent::Steps, pc, 0, false};
      stop_here();
      return;
    }
    update_deadline();
    return;
  }
  if (halted_ || idle_ || cause_ == Cause::Skip || ctx_.sched.now() >= until_ || debug_.step_due(done)) {
    if (debug_.step_due(done) && !halted_) break_ = {BreakEvent::Steps, pc, 0, false};
    stop_here();
    return;
  }
  if (clock_.take_stop_request()) {
    break_ = {BreakEvent::Request, pc, 0, false};
    stop_here();
    return;
  }
  std::uint32_t psr = cpsr();
  if (fiq_ && fiq_->level() && !(psr & kCpsrF)) {
    clock_.leave_block();
    enter(Exception::Fiq, pc + 4);
    update_deadline();
    return;
  }
  if (irq_ && irq_->level() && !(psr & kCpsrI)) {
    clock_.leave_block();
    enter(Exception::Irq, pc + 4);
    update_deadline();
    return;
  }
  if (skipping_ && done >= waits_.probe_at()) {
    if (debug_.active()) {
      waits_.probe_later(done);
    } else if (waits_.plan(pc, done, std::min(ctx_.sched.next_due(), until_), clock_, *this, memory_, bus_)) {
      cause_ = Cause::Skip;
      stop_here();
      return;
    }
  }
  update_deadline();
}

void UnicornCpu::apply_skip() {
  cause_ = Cause::None;
  WaitFastForward::Skipped s = waits_.apply(*this, memory_);
  clock_.add(s.instructions);
  skipped_ += s.instructions;
  if (skip_listener_) skip_listener_(pc_, s.passes, s.length, s.registers);
  sync_to(clock_.done());
  waits_.probe_now(clock_.done());  // the wait may go on after what fired: look again at once
}

void UnicornCpu::set_skipping(bool on) {
  skipping_ = on;
  waits_.probe_now(clock_.done());
}

void UnicornCpu::sleep_until_interrupt(Time until) {
  while (idle_ && !halted_) {
    if (irq_ && irq_->level()) {
      idle_ = false;
      if (on_wake) on_wake();
      break;
    }
    Time next = ctx_.sched.next_due();
    if (next > until) {
      ctx_.sched.advance_to(until);
      break;
    }
    ctx_.sched.advance_to(next);
  }
  // Asleep, time passed without instructions.
  clock_.rebase(clock_.done(), ctx_.sched.now());
}

Cpu::Stop UnicornCpu::run(Time until) {
  // Between blocks, a run whose time has come does nothing at all.
  if (ctx_.sched.now() >= until && !debug_.inside(pc_, clock_.done())) return Stop::Time;
  until_ = until;
  if (hooks_stale_) sync_hooks();
  debug_.resume(pc_, clock_.done(), break_);
  break_ = BreakEvent{};
  Stop result = Stop::Halted;
  while (!halted_) {
    if (cause_ == Cause::Skip) {
      apply_skip();
      continue;
    }
    // A stop of this run comes first, whatever time it is.
    if (break_.kind != BreakEvent::None) {
      result = Stop::Break;
      break;
    }
    bool inside = debug_.inside(pc_, clock_.done());
    if (idle_ && !inside) sleep_until_interrupt(until);
    if (halted_) break;
    if (ctx_.sched.now() >= until && !inside) {
      result = Stop::Time;
      break;
    }
    if (idle_ && !inside) continue;
    if (pc_ == kReturnAddress) {
      result = Stop::Returned;
      break;
    }
    phase_ = Phase::Running;
    clock_.leave_block();
    update_deadline();
    uc_err err = uc_emu_start(uc_, pc_, kReturnAddress, 0, 0);
    phase_ = Phase::Out;
    if (cause_ == Cause::Entered || cause_ == Cause::Caught) {
      cause_ = Cause::None;
      if (err == UC_ERR_OK || err == UC_ERR_EXCEPTION) continue;
    }
    if (err != UC_ERR_OK) {
      if (!handle_error(err)) {
        if (pc_ == kReturnAddress) continue;
        break;
      }
      continue;
    }
    std::uint32_t pc = 0;
    uc_reg_read(uc_, UC_ARM_REG_PC, &pc);
    if (pc == kReturnAddress) {
      clock_.end_block();
      pc_ = pc;
      sync_to(clock_.done());
      continue;
    }
    // Stopped from a hook: pc_ holds the instruction that has not run.
  }
  clock_.attention();
  if (debug_.stepping() && result == Stop::Break && break_.kind != BreakEvent::Request) {
    debug_.end_step();  // the step is done, or a breakpoint, watchpoint or fault ended it
    hooks_stale_ = true;
  }
  return result;
}

void UnicornCpu::engine_state(StateIo& io) {
  io(clock_, debug_, waits_);
  if (!io.loading()) return;
  // What a run was in the middle of belongs to the run before.
  phase_ = Phase::Out;
  cause_ = Cause::None;
  fault_ = Fault{};
  clock_.attention();
  flush_code();
}

void UnicornCpu::flush_code() {
  // Translations and the locator's decoded blocks both derive from guest code and have to be
  // dropped together.
  uc_ctl_remove_cache(uc_, memory_.base, memory_.base + memory_.size);
  locator_.forget();
}

void UnicornCpu::jump(std::uint32_t pc) {
  pc_ = pc;
  // Written to the engine as well, so a hook can redirect a run in progress; set_reg(15) changes
  // only pc_, which the next start uses.
  uc_reg_write(uc_, UC_ARM_REG_PC, &pc_);
}

std::uint32_t UnicornCpu::reg(int n) const {
  if (n == 15) return phase_ == Phase::Access ? current_pc() : pc_;
  std::uint32_t v = 0;
  uc_reg_read(uc_, kRegIds[n], &v);
  return v;
}

void UnicornCpu::set_reg(int n, std::uint32_t v) {
  if (n == 15) {
    pc_ = v;
    return;
  }
  uc_reg_write(uc_, kRegIds[n], &v);
}

std::uint32_t UnicornCpu::cpsr() const {
  std::uint32_t v = 0;
  uc_reg_read(uc_, UC_ARM_REG_CPSR, &v);
  return v;
}

void UnicornCpu::set_cpsr(std::uint32_t v) { uc_reg_write(uc_, UC_ARM_REG_CPSR, &v); }

std::uint32_t UnicornCpu::spsr() const {
  std::uint32_t v = 0;
  uc_reg_read(uc_, UC_ARM_REG_SPSR, &v);
  return v;
}

void UnicornCpu::set_spsr(std::uint32_t v) { uc_reg_write(uc_, UC_ARM_REG_SPSR, &v); }

void UnicornCpu::write_memory(std::uint32_t addr, const void* data, std::size_t len) {
  check(uc_mem_write(uc_, addr, data, len), "write guest memory");
}

}  // namespace sim
