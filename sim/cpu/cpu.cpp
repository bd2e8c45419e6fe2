#include "cpu/cpu.h"

#include <algorithm>
#include <stdexcept>

namespace sim {

namespace {

constexpr int kRegIds[16] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,
                             UC_ARM_REG_R4, UC_ARM_REG_R5, UC_ARM_REG_R6,  UC_ARM_REG_R7,
                             UC_ARM_REG_R8, UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
                             UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC};

struct Entry {
  Mode mode;
  std::uint32_t disable;  // CPSR bits set on entry
};

Entry entry_of(Exception e) {
  switch (e) {
    case Exception::Undefined: return {Mode::Und, Cpu::kCpsrI};
    case Exception::Swi: return {Mode::Svc, Cpu::kCpsrI};
    case Exception::PrefetchAbort:
    case Exception::DataAbort: return {Mode::Abt, Cpu::kCpsrI};
    case Exception::Irq: return {Mode::Irq, Cpu::kCpsrI};
    case Exception::Fiq: return {Mode::Fiq, Cpu::kCpsrI | Cpu::kCpsrF};
  }
  return {Mode::Und, Cpu::kCpsrI};
}

}  // namespace

const char* exception_name(Exception e) {
  switch (e) {
    case Exception::Undefined: return "undefined instruction";
    case Exception::Swi: return "software interrupt";
    case Exception::PrefetchAbort: return "prefetch abort";
    case Exception::DataAbort: return "data abort";
    case Exception::Irq: return "IRQ";
    case Exception::Fiq: return "FIQ";
  }
  return "?";
}

Cpu::Cpu(Context& ctx, Bus& bus, std::uint8_t* sdram) : ctx_(ctx), bus_(bus) {
  check(uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc_), "uc_open");
  // ARMv4T like the ARM7TDMI, so that instructions it lacks stay undefined.
  check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_TI925T), "cpu model");
  check(uc_mem_map_ptr(uc_, kSdramBase, kSdramSize, UC_PROT_ALL, sdram), "map SDRAM");

  uc_hook h;
  check(uc_hook_add(uc_, &h, UC_HOOK_BLOCK, reinterpret_cast<void*>(&Cpu::hook_block), this, 1, 0), "block hook");
  check(uc_hook_add(uc_, &h, UC_HOOK_INSN_INVALID, reinterpret_cast<void*>(&Cpu::hook_invalid), this, 1, 0),
        "invalid hook");
  check(uc_hook_add(uc_, &h, UC_HOOK_INTR, reinterpret_cast<void*>(&Cpu::hook_intr), this, 1, 0), "intr hook");
  // Unmapped accesses are caught by mapping the void as MMIO (see map_void):
  // a UC_HOOK_MEM_UNMAPPED hook would slow every guest store down.

  set_cycles_per_instruction(cpi_);
  ctx_.mclk.on_change([this](std::uint64_t) { instr_time_ = ctx_.mclk.cycles(cpi_); });
  ctx_.diag.set_context([this] { return ctx_.sched.now(); }, [this] { return pc_; });

  set_cpsr(static_cast<std::uint32_t>(Mode::Svc) | kCpsrI | kCpsrF);
}

Cpu::~Cpu() {
  if (uc_) uc_close(uc_);
  for (auto* r : regions_) delete r;
  for (auto* r : voids_) delete r;
}

void Cpu::check(uc_err e, const char* what) {
  if (e != UC_ERR_OK) throw std::runtime_error(std::string("unicorn: ") + what + ": " + uc_strerror(e));
}

void Cpu::map_mmio(std::uint32_t base, std::uint32_t size) {
  auto* r = new MmioRegion{this, base, size, false};
  regions_.push_back(r);
  check(uc_mmio_map(uc_, base, size, &Cpu::mmio_read, r, &Cpu::mmio_write, r), "map MMIO");
}

void Cpu::set_cycles_per_instruction(unsigned cpi) {
  cpi_ = cpi == 0 ? 1 : cpi;
  instr_time_ = ctx_.mclk.cycles(cpi_);
}

std::uint32_t Cpu::reg(int n) const {
  if (n == 15) return pc_;
  std::uint32_t v = 0;
  uc_reg_read(uc_, kRegIds[n], &v);
  return v;
}

void Cpu::set_reg(int n, std::uint32_t v) {
  if (n == 15) {
    pc_ = v;
    return;
  }
  uc_reg_write(uc_, kRegIds[n], &v);
}

std::uint32_t Cpu::cpsr() const {
  std::uint32_t v = 0;
  uc_reg_read(uc_, UC_ARM_REG_CPSR, &v);
  return v;
}

void Cpu::set_cpsr(std::uint32_t v) { uc_reg_write(uc_, UC_ARM_REG_CPSR, &v); }

std::uint32_t Cpu::banked_sp(Mode m) {
  std::uint32_t saved = cpsr();
  set_cpsr((saved & ~kModeMask) | static_cast<std::uint32_t>(m));
  std::uint32_t sp = reg(13);
  set_cpsr(saved);
  return sp;
}

void Cpu::set_banked_sp(Mode m, std::uint32_t sp) {
  std::uint32_t saved = cpsr();
  set_cpsr((saved & ~kModeMask) | static_cast<std::uint32_t>(m));
  set_reg(13, sp);
  set_cpsr(saved);
}

void Cpu::flush_code() { uc_ctl_remove_cache(uc_, kSdramBase, kSdramBase + kSdramSize); }

void Cpu::halt(const std::string& reason) {
  if (halted_) return;
  halted_ = true;
  halt_reason_ = reason;
  halt_pc_ = pc_;
  stopping_ = true;
}

bool Cpu::enter(Exception e, std::uint32_t return_address) {
  std::optional<std::uint32_t> target = vector_ ? vector_(e) : std::nullopt;
  if (!target) {
    halt(std::string(exception_name(e)) + " with no handler in its vector slot");
    return false;
  }
  Entry en = entry_of(e);
  std::uint32_t old = cpsr();
  // New mode first (banks SP/LR/SPSR), then SPSR, then LR; PC last.
  set_cpsr((old & ~(kModeMask | kCpsrT)) | static_cast<std::uint32_t>(en.mode) | en.disable);
  uc_reg_write(uc_, UC_ARM_REG_SPSR, &old);
  set_reg(14, return_address);
  pc_ = *target;
  uc_reg_write(uc_, UC_ARM_REG_PC, &pc_);
  return true;
}

// Runs before every translated block: the previous block becomes time, and
// the core takes what is due between the two. Kept short: it is the hot path.
void Cpu::hook_block(uc_engine* uc, std::uint64_t addr, std::uint32_t size, void* self) {
  auto* c = static_cast<Cpu*>(self);
  c->account();
  c->pc_ = static_cast<std::uint32_t>(addr);
  if (c->stopping_ || c->idle_ || c->ctx_.sched.now() >= c->until_) {
    if (c->fault_.active && !c->halted_) {
      c->stopping_ = false;
      c->take_fault();
      return;
    }
    uc_emu_stop(uc);
    return;
  }
  if (c->fiq_->level() && !(c->cpsr() & kCpsrF)) {
    c->enter(Exception::Fiq, c->pc_ + 4);
    return;
  }
  if (c->irq_->level() && !(c->cpsr() & kCpsrI)) {
    c->enter(Exception::Irq, c->pc_ + 4);
    return;
  }
  c->pending_ = size / 4;
}

void Cpu::take_fault() {
  Fault f = fault_;
  fault_.active = false;
  ctx_.diag.report("cpu", std::string("data abort: ") + (f.write ? "write to " : "read of ") +
                              "unmapped address " + hex(f.addr) + " (in the block before " + hex(pc_) + ")");
  if (!enter(Exception::DataAbort, pc_ + 8))
    halt_reason_ = std::string("access the board cannot serve: ") + (f.write ? "write to " : "read of ") + hex(f.addr);
}

bool Cpu::hook_invalid(uc_engine* uc, void* self) {
  auto* c = static_cast<Cpu*>(self);
  std::uint32_t pc = 0;
  uc_reg_read(uc, UC_ARM_REG_PC, &pc);
  c->pc_ = pc;
  c->ctx_.diag.report("cpu", "undefined instruction at " + hex(pc));
  if (!c->enter(Exception::Undefined, pc + 4)) {
    uc_emu_stop(uc);
    return false;
  }
  return true;
}

void Cpu::hook_intr(uc_engine* uc, std::uint32_t intno, void* self) {
  auto* c = static_cast<Cpu*>(self);
  std::uint32_t pc = 0;
  uc_reg_read(uc, UC_ARM_REG_PC, &pc);
  constexpr std::uint32_t kSwi = 2;
  if (intno == kSwi) {
    c->pc_ = pc - 4;
    if (!c->enter(Exception::Swi, pc)) uc_emu_stop(uc);
    return;
  }
  c->pc_ = pc;
  c->halt("unexpected core exception " + std::to_string(intno));
  uc_emu_stop(uc);
}

// Every address no memory or model answers: the access is a data abort,
// entered at the next block boundary (the rest of the block has run).
void Cpu::map_void() {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> used = {{kSdramBase, kSdramSize},
                                                                {kReturnAddress & ~0xfffu, 0x1000}};
  for (auto* r : regions_) used.push_back({r->base, r->size});
  std::sort(used.begin(), used.end());
  std::uint64_t at = 0;
  auto fill = [this](std::uint64_t from, std::uint64_t to) {
    if (to <= from) return;
    auto* r = new MmioRegion{this, static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to - from), true};
    voids_.push_back(r);
    check(uc_mmio_map(uc_, from, to - from, &Cpu::mmio_read, r, &Cpu::mmio_write, r), "map the void");
  };
  for (auto [base, size] : used) {
    fill(at, base);
    at = std::max(at, base + size);
  }
  fill(at, 0x100000000ull);
  void_mapped_ = true;
}

void Cpu::fault(std::uint32_t addr, bool write) {
  if (fault_.active) return;
  fault_ = Fault{true, false, addr, write};
  stopping_ = true;
}

std::uint64_t Cpu::mmio_read(uc_engine*, std::uint64_t off, unsigned size, void* self) {
  auto* r = static_cast<MmioRegion*>(self);
  std::uint32_t addr = r->base + static_cast<std::uint32_t>(off);
  if (r->fault) {
    r->cpu->fault(addr, false);
    return 0;
  }
  std::uint32_t v = 0;
  if (!r->cpu->bus_.read(addr, size, v)) r->cpu->ctx_.diag.report("bus", "read of unmodelled register " + hex(addr));
  return v;
}

void Cpu::mmio_write(uc_engine*, std::uint64_t off, unsigned size, std::uint64_t value, void* self) {
  auto* r = static_cast<MmioRegion*>(self);
  std::uint32_t addr = r->base + static_cast<std::uint32_t>(off);
  if (r->fault) {
    r->cpu->fault(addr, true);
    return;
  }
  if (!r->cpu->bus_.write(addr, static_cast<std::uint32_t>(value), size))
    r->cpu->ctx_.diag.report("bus", "write of unmodelled register " + hex(addr) + " value " +
                                        hex(static_cast<std::uint32_t>(value)));
}

void Cpu::sleep_until_interrupt(Time until) {
  while (idle_ && !halted_) {
    if (irq_ && irq_->level()) {
      idle_ = false;
      if (on_wake) on_wake();
      return;
    }
    Time next = ctx_.sched.next_due();
    if (next > until) {
      ctx_.sched.advance_to(until);
      return;
    }
    ctx_.sched.advance_to(next);
  }
}

Cpu::Stop Cpu::run(Time until) {
  until_ = until;
  stopping_ = false;
  while (!halted_) {
    if (idle_) sleep_until_interrupt(until);
    if (halted_) break;
    if (ctx_.sched.now() >= until) return Stop::Time;
    if (idle_) continue;
    if (pc_ == kReturnAddress) return Stop::Returned;

    if (!void_mapped_) map_void();
    uc_err err = uc_emu_start(uc_, pc_, kReturnAddress, 0, 0);
    if (err == UC_ERR_FETCH_UNMAPPED || err == UC_ERR_FETCH_PROT) {
      std::uint32_t pc = 0;
      uc_reg_read(uc_, UC_ARM_REG_PC, &pc);
      account();
      pc_ = pc;
      if (pc == kReturnAddress) return Stop::Returned;
      ctx_.diag.report("cpu", "prefetch abort: no memory to run at " + hex(pc));
      if (!enter(Exception::PrefetchAbort, pc + 4)) break;
      continue;
    }
    if (err != UC_ERR_OK) {
      account();
      halt(std::string("engine error: ") + uc_strerror(err));
      break;
    }
    if (fault_.active && !halted_) {
      // Stopped on a fault before the next block could take it.
      stopping_ = false;
      take_fault();
      continue;
    }
    std::uint32_t pc = 0;
    uc_reg_read(uc_, UC_ARM_REG_PC, &pc);
    if (pc == kReturnAddress) {
      account();
      pc_ = pc;
      return Stop::Returned;
    }
    // Stopped from the block hook: pc_ holds the block that has not run.
  }
  return Stop::Halted;
}

std::optional<std::uint32_t> Cpu::call(std::uint32_t fn, std::initializer_list<std::uint32_t> args, Time timeout) {
  std::uint32_t saved[16];
  for (int i = 0; i < 16; ++i) saved[i] = reg(i);
  std::uint32_t saved_cpsr = cpsr();

  // AAPCS: four arguments in r0-r3, the rest on the stack, which stays 8-byte aligned.
  std::vector<std::uint32_t> all(args);
  if (all.size() > 4) {
    std::uint32_t sp = (reg(13) - 4 * static_cast<std::uint32_t>(all.size() - 4)) & ~7u;
    check(uc_mem_write(uc_, sp, all.data() + 4, 4 * (all.size() - 4)), "stack arguments");
    set_reg(13, sp);
  }
  for (std::size_t i = 0; i < all.size() && i < 4; ++i) set_reg(static_cast<int>(i), all[i]);
  set_reg(14, kReturnAddress);
  pc_ = fn;
  Stop s = run(ctx_.sched.now() + timeout);
  std::optional<std::uint32_t> result;
  if (s == Stop::Returned) result = reg(0);

  if (!halted_) {
    set_cpsr(saved_cpsr);
    for (int i = 0; i < 16; ++i) set_reg(i, saved[i]);
  }
  return result;
}

}  // namespace sim
