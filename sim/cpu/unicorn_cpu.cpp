#include "cpu/unicorn_cpu.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace sim {

namespace {

constexpr int kRegIds[16] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,
                             UC_ARM_REG_R4, UC_ARM_REG_R5, UC_ARM_REG_R6,  UC_ARM_REG_R7,
                             UC_ARM_REG_R8, UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
                             UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC};

// Pages of SDRAM tracked for fetched code; QEMU's pages for this core are 1 KB.
constexpr unsigned kCodePageBits = 10;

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
    std::uint64_t now = instructions_now();
    rebase(now, time_at(now));
    instr_time_ = ctx_.mclk.cycles(cpi_);
    update_deadline();
  });
  ctx_.diag.set_context([this] { return ctx_.sched.now(); }, [this] { return current_pc(); });
  set_cpsr(static_cast<std::uint32_t>(Mode::Svc) | kCpsrI | kCpsrF);
}

UnicornCpu::~UnicornCpu() {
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
  regions_.push_back(std::make_unique<MmioRegion>(MmioRegion{this, base, size}));
  MmioRegion* r = regions_.back().get();
  check(uc_mmio_map(uc_, base, size, &UnicornCpu::mmio_read, r, &UnicornCpu::mmio_write, r), "map MMIO");
}

void UnicornCpu::set_cycles_per_instruction(unsigned cpi) {
  std::uint64_t now = instructions_now();
  rebase(now, time_at(now));
  cpi_ = cpi == 0 ? 1 : cpi;
  instr_time_ = ctx_.mclk.cycles(cpi_);
}

void UnicornCpu::rebase(std::uint64_t count, Time at) {
  base_count_ = count;
  base_time_ = at;
}

std::uint64_t UnicornCpu::count_at(Time t) const {
  if (t == kNever) return kNoDeadline;
  if (t <= base_time_) return base_count_;
  return base_count_ + (t - base_time_ + instr_time_ - 1) / instr_time_;
}

bool UnicornCpu::needs_attention() const {
  return halted_ || idle_ || fault_.active || skip_pending_ || break_requested_.load(std::memory_order_relaxed) ||
         (irq_ && irq_->level()) || (fiq_ && fiq_->level());
}

void UnicornCpu::update_deadline() {
  if (!in_run_ || needs_attention()) {
    deadline_.store(0, std::memory_order_relaxed);
    return;
  }
  std::uint64_t d = count_at(std::min(ctx_.sched.next_due(), until_));
  if (stepping_) d = std::min(d, step_end_);
  if (skipping_) d = std::min(d, probe_at_);
  // A request from another thread may have come meanwhile: never undo it.
  std::uint64_t seen = deadline_.load(std::memory_order_relaxed);
  while (!deadline_.compare_exchange_weak(seen, d, std::memory_order_relaxed)) {
    if (seen == 0 && break_requested_.load(std::memory_order_relaxed)) return;
  }
  if (break_requested_.load(std::memory_order_relaxed)) deadline_.store(0, std::memory_order_relaxed);
}

// Runs before every translated block. Kept short: it is the hot path.
void UnicornCpu::hook_block(uc_engine*, std::uint64_t addr, std::uint32_t size, void* self) {
  auto* c = static_cast<UnicornCpu*>(self);
  c->done_ += c->cur_len_;
  c->cur_pc_ = static_cast<std::uint32_t>(addr);
  c->cur_len_ = size >> 2;
  if (c->done_ >= c->deadline_.load(std::memory_order_relaxed)) c->slow_block();
}

void UnicornCpu::stop_here() {
  pc_ = cur_pc_;
  cur_len_ = 0;
  uc_emu_stop(uc_);
}

void UnicornCpu::slow_block() {
  pc_ = cur_pc_;
  sync_to(done_);
  if (cur_pc_ == inside_pc_ && done_ == inside_count_) {
    // Not a block boundary of the run without the stop: interrupts, sleep,
    // requests and the run's end wait for the block's end.
    if (halted_ || (stepping_ && done_ >= step_end_)) {
      if (!halted_) break_ = {BreakEvent::Steps, cur_pc_, 0, false};
      stop_here();
      return;
    }
    update_deadline();
    return;
  }
  if (halted_ || idle_ || skip_pending_ || ctx_.sched.now() >= until_ || (stepping_ && done_ >= step_end_)) {
    if (stepping_ && done_ >= step_end_ && !halted_) break_ = {BreakEvent::Steps, cur_pc_, 0, false};
    stop_here();
    return;
  }
  if (break_requested_.exchange(false, std::memory_order_relaxed)) {
    break_ = {BreakEvent::Request, cur_pc_, 0, false};
    stop_here();
    return;
  }
  std::uint32_t psr = cpsr();
  if (fiq_ && fiq_->level() && !(psr & kCpsrF)) {
    cur_len_ = 0;
    enter(Exception::Fiq, cur_pc_ + 4);
    update_deadline();
    return;
  }
  if (irq_ && irq_->level() && !(psr & kCpsrI)) {
    cur_len_ = 0;
    enter(Exception::Irq, cur_pc_ + 4);
    update_deadline();
    return;
  }
  if (skipping_ && done_ >= probe_at_ && plan_skip()) {
    skip_pending_ = true;
    stop_here();
    return;
  }
  update_deadline();
}

void UnicornCpu::begin_access(std::uint32_t addr, unsigned width, bool store) {
  if (every_instruction_) {
    // The per-instruction hook knows the instruction itself.
    access_index_ = (code_pc_ - cur_pc_) / 4;
  } else {
    locator_.enter(cur_pc_, cur_len_, done_);
    access_index_ = locator_.place(addr, width, store, *this);
  }
  in_access_ = true;
  sync_to(done_ + access_index_);
}

void UnicornCpu::end_access() {
  in_access_ = false;
  update_deadline();
}

std::uint64_t UnicornCpu::mmio_read(uc_engine*, std::uint64_t off, unsigned size, void* self) {
  auto* r = static_cast<MmioRegion*>(self);
  UnicornCpu* c = r->cpu;
  std::uint32_t addr = r->base + static_cast<std::uint32_t>(off);
  c->begin_access(addr, size, false);
  std::uint32_t v = 0;
  if (!c->bus_.read(addr, size, v)) c->ctx_.diag.report("bus", "read of unmodelled register " + hex(addr));
  c->end_access();
  return v;
}

void UnicornCpu::mmio_write(uc_engine*, std::uint64_t off, unsigned size, std::uint64_t value, void* self) {
  auto* r = static_cast<MmioRegion*>(self);
  UnicornCpu* c = r->cpu;
  std::uint32_t addr = r->base + static_cast<std::uint32_t>(off);
  c->begin_access(addr, size, true);
  if (!c->bus_.write(addr, static_cast<std::uint32_t>(value), size))
    c->ctx_.diag.report("bus", "write of unmodelled register " + hex(addr) + " value " +
                                   hex(static_cast<std::uint32_t>(value)));
  c->end_access();
}

#if UC_API_MINOR >= 1
bool UnicornCpu::hook_tlb(uc_engine*, std::uint64_t vaddr, uc_mem_type type, uc_tlb_entry* result, void* self) {
  auto* c = static_cast<UnicornCpu*>(self);
  auto a = static_cast<std::uint32_t>(vaddr);
  int perms = UC_PROT_READ | UC_PROT_WRITE;
  if (c->memory_.holds(a, 1)) {
    std::uint8_t& code = c->code_pages_[(a - c->memory_.base) >> kCodePageBits];
    if (type == UC_MEM_FETCH) code = 1;
    if (code) perms |= UC_PROT_EXEC;
  } else if ((a ^ kReturnAddress) >> kCodePageBits == 0) {
    // The engine looks up the page of its exit address when it stops.
    perms = UC_PROT_READ | UC_PROT_EXEC;
  } else if (!c->mapped(a)) {
    if (!c->fault_.active) c->fault_ = Fault{true, a, type == UC_MEM_WRITE, type == UC_MEM_FETCH};
    return false;
  } else if (type == UC_MEM_FETCH) {
    if (!c->fault_.active) c->fault_ = Fault{true, a, false, true};
    return false;  // registers hold no code
  }
  result->paddr = vaddr & ~static_cast<std::uint64_t>((1u << kCodePageBits) - 1);
  result->perms = static_cast<uc_prot>(perms);
  return true;
}
#endif

bool UnicornCpu::mapped(std::uint32_t a) const {
  if (memory_.holds(a, 1)) return true;
  for (const auto& r : regions_)
    if (a >= r->base && a - r->base < r->size) return true;
  return false;
}

bool UnicornCpu::hook_invalid(uc_engine* uc, void* self) {
  auto* c = static_cast<UnicornCpu*>(self);
  std::uint32_t pc = 0;
  uc_reg_read(uc, UC_ARM_REG_PC, &pc);
  c->stopped_in_block((pc - c->cur_pc_) / 4 + 1);
  c->pc_ = pc;
  c->ctx_.diag.report("cpu", "undefined instruction at " + hex(pc));
  // The engine stops after this hook (2.1 says UC_ERR_EXCEPTION); the run goes on at the handler.
  c->entered_ = c->enter(Exception::Undefined, pc + 4);
  uc_emu_stop(uc);
  return true;
}

void UnicornCpu::hook_intr(uc_engine* uc, std::uint32_t intno, void* self) {
  auto* c = static_cast<UnicornCpu*>(self);
  std::uint32_t pc = 0;
  uc_reg_read(uc, UC_ARM_REG_PC, &pc);
  constexpr std::uint32_t kSwi = 2;
  if (intno == kSwi) {
    c->stopped_in_block((pc - 4 - c->cur_pc_) / 4 + 1);
    c->pc_ = pc - 4;
    if (!c->enter(Exception::Swi, pc)) uc_emu_stop(uc);
    c->update_deadline();
    return;
  }
  constexpr std::uint32_t kUndefined = 1;
  if (intno == kUndefined && c->entered_) return;  // 2.1 reports the instruction hook_invalid took again
  c->pc_ = pc;
  c->halt("unexpected core exception " + std::to_string(intno));
  uc_emu_stop(uc);
}

void UnicornCpu::stopped_in_block(std::uint32_t index) {
  done_ += std::min(index, cur_len_);
  cur_len_ = 0;
}

void UnicornCpu::jump(std::uint32_t pc) {
  pc_ = pc;
  uc_reg_write(uc_, UC_ARM_REG_PC, &pc_);
}

// The instruction at `index` of the running block read or wrote an address
// nothing answers: a data abort taken at that instruction.
void UnicornCpu::fault(std::uint32_t addr, bool write, std::uint32_t index) {
  std::uint32_t pc = cur_pc_ + 4 * index;
  stopped_in_block(index + 1);
  pc_ = pc;
  sync_to(done_);
  ctx_.diag.report("cpu", std::string("data abort: ") + (write ? "write to " : "read of ") + "unmapped address " +
                              hex(addr) + " at " + hex(pc));
  if (!enter(Exception::DataAbort, pc + 8))
    halt_reason_ = std::string("access the board cannot serve: ") + (write ? "write to " : "read of ") + hex(addr);
}

// After uc_emu_start returned an error: true when the run can go on.
bool UnicornCpu::handle_error(uc_err err) {
  std::uint32_t pc = 0;
  uc_reg_read(uc_, UC_ARM_REG_PC, &pc);
  Fault f = fault_;
  fault_ = Fault{};
  bool fetch = err == UC_ERR_FETCH_UNMAPPED || err == UC_ERR_FETCH_PROT || (f.active && f.fetch);
  if (fetch) {
    // The block before the failed fetch ran to its end.
    done_ += cur_len_;
    cur_len_ = 0;
    std::uint32_t target = f.active ? f.addr : pc;
    pc_ = target;
    sync_to(done_);
    if (target == kReturnAddress) return false;
    ctx_.diag.report("cpu", "prefetch abort: no memory to run at " + hex(target));
    return enter(Exception::PrefetchAbort, target + 4);
  }
  if (f.active && err == UC_ERR_EXCEPTION) {
    // The failed TLB fill left the core at the faulting instruction.
    fault(f.addr, f.write, (pc - cur_pc_) / 4);
    return !halted_;
  }
  if (err == UC_ERR_READ_UNMAPPED || err == UC_ERR_WRITE_UNMAPPED) {
    bool write = err == UC_ERR_WRITE_UNMAPPED;
    locator_.enter(cur_pc_, cur_len_, done_);
    auto unmapped = [this](std::uint32_t a) { return !mapped(a); };
    std::uint32_t index = locator_.place(Locator::kUnknown, 4, write, *this, unmapped);
    std::uint32_t w = 0;
    std::memcpy(&w, memory_.data + (cur_pc_ + 4 * index - memory_.base), 4);
    arm::Access a = arm::access_of(w, cur_pc_ + 4 * index, *this);
    fault(a.address, write, index);
    return !halted_;
  }
  done_ += cur_len_;
  cur_len_ = 0;
  halt(std::string("engine error: ") + uc_strerror(err));
  return false;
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
  rebase(done_, ctx_.sched.now());
}

Cpu::Stop UnicornCpu::run(Time until) {
  until_ = until;
  // A run resumed where a breakpoint, watchpoint or step stopped the core
  // runs that instruction first. After any other stop, a breakpoint there holds.
  bool debug_stop = break_.kind == BreakEvent::Breakpoint || break_.kind == BreakEvent::Watchpoint ||
                    break_.kind == BreakEvent::Steps;
  resume_over_ = debug_stop && break_.pc == pc_ ? pc_ : ~0u;
  resume_count_ = done_;
  break_ = BreakEvent{};
  Stop result = Stop::Halted;
  while (!halted_) {
    if (skip_pending_) {
      apply_skip();
      continue;
    }
    bool inside = inside_block();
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
    if (break_.kind != BreakEvent::None) {
      result = Stop::Break;
      break;
    }
    in_run_ = true;
    cur_len_ = 0;
    update_deadline();
    uc_err err = uc_emu_start(uc_, pc_, kReturnAddress, 0, 0);
    in_run_ = false;
    if (entered_) {
      entered_ = false;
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
      done_ += cur_len_;
      cur_len_ = 0;
      pc_ = pc;
      sync_to(done_);
      continue;
    }
    // Stopped from a hook: pc_ holds the instruction that has not run.
  }
  deadline_.store(0, std::memory_order_relaxed);
  if (stepping_ && result == Stop::Break && break_.kind != BreakEvent::Request) {
    stepping_ = false;  // the step is done, or a breakpoint or watchpoint ended it
    rebuild_code_hooks();
  }
  return result;
}

void UnicornCpu::engine_state(StateIo& io) {
  io(done_, instr_time_, base_time_, base_count_, probe_at_, inside_pc_, inside_count_);
  if (!io.loading()) return;
  // What was being worked out belongs to the run before.
  cur_len_ = 0;
  fault_ = Fault{};
  entered_ = false;
  skip_pending_ = false;
  plan_ = WaitSkipper::Plan{};
  retry_at_.clear();
  deadline_.store(0, std::memory_order_relaxed);
  flush_code();
}

void UnicornCpu::flush_code() {
  uc_ctl_remove_cache(uc_, memory_.base, memory_.base + memory_.size);
  locator_.forget();
}

std::uint32_t UnicornCpu::reg(int n) const {
  if (n == 15) return in_access_ ? current_pc() : pc_;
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
