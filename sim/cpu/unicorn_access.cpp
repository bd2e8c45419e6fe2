// How accesses reach the host on Unicorn: register accesses through the
// MMIO callbacks, placed at their instruction; TLB fills; accesses and
// fetches nothing answers, undefined instructions and SWI, each entering its
// exception at the exact instruction.
#include <cstring>

#include "cpu/unicorn_cpu.h"

namespace sim {

void UnicornCpu::begin_access(std::uint32_t addr, unsigned width, bool store) {
  if (debug_.every_instruction()) {
    // The per-instruction hook knows the instruction itself.
    access_index_ = (code_pc_ - clock_.block_pc()) / 4;
  } else {
    locator_.enter(clock_.block_pc(), clock_.block_length(), clock_.done());
    access_index_ = locator_.place(addr, width, store, *this);
  }
  phase_ = Phase::Access;
  sync_to(clock_.done() + access_index_);
  earliest_before_access_ = ctx_.sched.earliest();
}

// Most accesses arm nothing. The deadline stands unless the access armed an
// event before it; what else needs the core (a line, a halt, a change of
// MCLK) brings the deadline in on its own, and one set too early only costs
// a look at the next block.
void UnicornCpu::end_access() {
  phase_ = Phase::Running;
  if (ctx_.sched.earliest() < earliest_before_access_) update_deadline();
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
    c->record_fault({a, type == UC_MEM_WRITE, type == UC_MEM_FETCH});
    return false;
  } else if (type == UC_MEM_FETCH) {
    c->record_fault({a, false, true});
    return false;  // registers hold no code
  }
  result->paddr = vaddr & ~static_cast<std::uint64_t>((1u << kCodePageBits) - 1);
  result->perms = static_cast<uc_prot>(perms);
  return true;
}
#endif

// The first access nothing answers in a run is the one to fault.
void UnicornCpu::record_fault(const Fault& f) {
  if (cause_ != Cause::None) return;
  cause_ = Cause::Fault;
  fault_ = f;
}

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
  std::uint32_t index = (pc - c->clock_.block_pc()) / 4;
  if (auto stop = c->debug_.faulted(FaultKind::Undefined, pc, c->clock_.done() + index)) {
    c->debug_stop(*stop, index);
    c->cause_ = Cause::Caught;
    uc_emu_stop(uc);
    return true;
  }
  c->clock_.stop_in_block(index + 1);
  c->pc_ = pc;
  c->sync_to(c->clock_.done());  // the report's time is the instruction's
  c->ctx_.diag.report("cpu", "undefined instruction at " + hex(pc));
  // The engine stops after this hook (2.1 says UC_ERR_EXCEPTION); the run goes on at the handler.
  if (c->enter(Exception::Undefined, pc + 4)) c->cause_ = Cause::Entered;
  uc_emu_stop(uc);
  return true;
}

void UnicornCpu::hook_intr(uc_engine* uc, std::uint32_t intno, void* self) {
  auto* c = static_cast<UnicornCpu*>(self);
  std::uint32_t pc = 0;
  uc_reg_read(uc, UC_ARM_REG_PC, &pc);
  constexpr std::uint32_t kSwi = 2;
  if (intno == kSwi) {
    c->clock_.stop_in_block((pc - 4 - c->clock_.block_pc()) / 4 + 1);
    c->pc_ = pc - 4;
    if (!c->enter(Exception::Swi, pc)) uc_emu_stop(uc);
    c->update_deadline();
    return;
  }
  constexpr std::uint32_t kUndefined = 1;
  // 2.1 reports the instruction hook_invalid took again.
  if (intno == kUndefined && (c->cause_ == Cause::Entered || c->cause_ == Cause::Caught)) return;
  c->pc_ = pc;
  c->halt("unexpected core exception " + std::to_string(intno));
  uc_emu_stop(uc);
}

// The instruction at `index` of the running block read or wrote an address
// nothing answers: a data abort taken at that instruction.
void UnicornCpu::fault(std::uint32_t addr, bool write, std::uint32_t index) {
  std::uint32_t pc = clock_.block_pc() + 4 * index;
  if (auto stop = debug_.faulted(FaultKind::DataAbort, pc, clock_.done() + index, addr)) {
    stop->data_write = write;
    debug_stop(*stop, index);
    return;
  }
  clock_.stop_in_block(index + 1);
  pc_ = pc;
  sync_to(clock_.done());
  ctx_.diag.report("cpu", std::string("data abort: ") + (write ? "write to " : "read of ") + "unmapped address " +
                              hex(addr) + " at " + hex(pc));
  if (!enter(Exception::DataAbort, pc + 8))
    halt_reason_ = std::string("access the board cannot serve: ") + (write ? "write to " : "read of ") + hex(addr);
}

// After uc_emu_start returned an error: true when the run can go on.
bool UnicornCpu::handle_error(uc_err err) {
  std::uint32_t pc = 0;
  uc_reg_read(uc_, UC_ARM_REG_PC, &pc);
  const bool faulted = cause_ == Cause::Fault;
  const Fault f = fault_;
  if (faulted) cause_ = Cause::None;
  bool fetch = err == UC_ERR_FETCH_UNMAPPED || err == UC_ERR_FETCH_PROT || (faulted && f.fetch);
  if (fetch) {
    // The block before the failed fetch ran to its end.
    clock_.end_block();
    // A failed fill names only the page: the core is at the address itself
    // when it jumped there, at the block that ran into the page otherwise.
    std::uint32_t target = faulted && !same_page(f.addr, pc) ? f.addr : pc;
    pc_ = target;
    sync_to(clock_.done());
    if (target == kReturnAddress) return false;
    if (auto stop = debug_.faulted(FaultKind::PrefetchAbort, target, clock_.done())) {
      break_ = *stop;
      return true;
    }
    ctx_.diag.report("cpu", "prefetch abort: no memory to run at " + hex(target));
    return enter(Exception::PrefetchAbort, target + 4);
  }
  if (faulted && err == UC_ERR_EXCEPTION) {
    // The failed TLB fill left the core at the faulting instruction; it names
    // only the page, the instruction says where in it.
    std::uint32_t addr = f.addr;
    if (const std::uint8_t* code = memory_.at(pc, 4)) {
      std::uint32_t w = 0;
      std::memcpy(&w, code, 4);
      arm::Access a = arm::access_of(w, pc, *this);
      if (same_page(a.address, f.addr)) addr = a.address;
    }
    fault(addr, f.write, (pc - clock_.block_pc()) / 4);
    return !halted_;
  }
  if (err == UC_ERR_READ_UNMAPPED || err == UC_ERR_WRITE_UNMAPPED) {
    bool write = err == UC_ERR_WRITE_UNMAPPED;
    const std::uint32_t block = clock_.block_pc();
    locator_.enter(block, clock_.block_length(), clock_.done());
    auto unmapped = [this](std::uint32_t a) { return !mapped(a); };
    std::uint32_t index = locator_.place(Locator::kUnknown, 4, write, *this, unmapped);
    std::uint32_t w = 0;
    std::memcpy(&w, memory_.data + (block + 4 * index - memory_.base), 4);
    arm::Access a = arm::access_of(w, block + 4 * index, *this);
    fault(a.address, write, index);
    return !halted_;
  }
  clock_.end_block();
  halt(std::string("engine error: ") + uc_strerror(err));
  return false;
}

}  // namespace sim
