/*
 * Does the core's work that can be built on the engine's register access and run(): exception
 * entry, halting, calls into guest code, other modes' registers and snapshots. Banked registers
 * are reached by switching the mode bits of CPSR and then putting CPSR back. A halt, sleep or
 * rising interrupt line calls attention(), so that a run in progress ends and the new condition is
 * seen.
 */
#include "cpu/cpu.h"

#include <array>
#include <vector>

namespace sim {

namespace {

struct Entry {
  Mode mode;
  std::uint32_t disable;  // CPSR bits set on entry
};

// IRQ entry leaves the F bit as it was, so a FIQ can still interrupt an IRQ handler; FIQ entry
// masks both.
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

// A rising request line ends the run at the next block boundary.
void Cpu::watch_request(const Line& line) {
  const_cast<Line&>(line).on_change([this](bool high) {
    if (high) attention();
  });
}

void Cpu::connect_irq(const Line& irq) {
  irq_ = &irq;
  watch_request(irq);
}

void Cpu::connect_fiq(const Line& fiq) {
  fiq_ = &fiq;
  watch_request(fiq);
}

void Cpu::enter_idle() {
  idle_ = true;
  attention();
}

// The first reason wins: a later call returns before it can overwrite the reason or the pc.
void Cpu::halt(const std::string& reason) {
  if (halted_) return;
  halted_ = true;
  halt_reason_ = reason;
  halt_pc_ = current_pc();
  attention();
}

bool Cpu::enter(Exception e, std::uint32_t return_address) {
  // Without a target the core halts with its registers untouched, and the listeners are not told.
  std::optional<std::uint32_t> target = vector_ ? vector_(e) : std::nullopt;
  if (!target) {
    halt(std::string(exception_name(e)) + " with no handler in its vector slot");
    return false;
  }
  // A data abort's return address is 8 past its instruction, the others' 4.
  std::uint32_t cause = return_address - (e == Exception::DataAbort ? 8 : 4);
  // Listeners run before CPSR changes, so they still see the interrupted code's mode and
  // registers. A data abort at 0x1000 arrives with return address 0x1008, a SWI there with 0x1004;
  // both give a cause of 0x1000.
  for (auto& f : exception_listeners_) f(e, cause);
  last_exception_ = Taken{e, cause};
  Entry en = entry_of(e);
  std::uint32_t old = cpsr();
  // New mode first (banks SP/LR/SPSR), then SPSR, then LR; PC last.
  set_cpsr((old & ~(kModeMask | kCpsrT)) | static_cast<std::uint32_t>(en.mode) | en.disable);
  set_spsr(old);
  set_reg(14, return_address);
  jump(*target);
  return true;
}

std::uint32_t Cpu::banked_reg(Mode m, int n) {
  std::uint32_t saved = cpsr();
  set_cpsr((saved & ~kModeMask) | static_cast<std::uint32_t>(m));
  std::uint32_t v = n < 0 ? spsr() : reg(n);
  set_cpsr(saved);
  return v;
}

void Cpu::set_banked_reg(Mode m, int n, std::uint32_t v) {
  std::uint32_t saved = cpsr();
  set_cpsr((saved & ~kModeMask) | static_cast<std::uint32_t>(m));
  if (n < 0) set_spsr(v);
  else set_reg(n, v);
  set_cpsr(saved);
}

std::uint32_t Cpu::banked_sp(Mode m) { return banked_reg(m, 13); }

void Cpu::set_banked_sp(Mode m, std::uint32_t sp) { set_banked_reg(m, 13, sp); }

std::optional<std::uint32_t> Cpu::call(std::uint32_t fn, const std::vector<std::uint32_t>& args, Time timeout) {
  std::uint32_t saved[16];
  for (int i = 0; i < 16; ++i) saved[i] = reg(i);
  std::uint32_t saved_cpsr = cpsr();

  // AAPCS: four arguments in r0-r3, the rest on the stack, which stays 8-byte aligned.
  const std::vector<std::uint32_t>& all = args;
  if (all.size() > 4) {
    // With six arguments and SP at 0x1004, two words are needed: 0x1004 - 8 = 0xffc, aligned down
    // to 0xff8. The fifth argument goes to 0xff8 and the sixth to 0xffc, above it.
    std::uint32_t sp = (reg(13) - 4 * static_cast<std::uint32_t>(all.size() - 4)) & ~7u;
    write_memory(sp, all.data() + 4, 4 * (all.size() - 4));
    set_reg(13, sp);
  }
  for (std::size_t i = 0; i < all.size() && i < 4; ++i) set_reg(static_cast<int>(i), all[i]);
  set_reg(14, kReturnAddress);
  pc_ = fn;
  Stop s = Stop::Break;
  // Fixed once, so that runs repeated after a break share one deadline instead of each getting the
  // full timeout.
  Time end = ctx_.sched.now() + timeout;
  // A break request meant for the caller's run does not end the call.
  while (s == Stop::Break && ctx_.sched.now() < end) s = run(end);
  std::optional<std::uint32_t> result;
  // Read before the restore below puts the caller's r0 back. A timeout or a halt leaves the result
  // empty.
  if (s == Stop::Returned) result = reg(0);

  // After a halt the registers stay as the guest left them. Otherwise CPSR goes first, because its
  // mode decides which bank the r13 and r14 writes reach.
  if (!halted_) {
    set_cpsr(saved_cpsr);
    for (int i = 0; i < 16; ++i) set_reg(i, saved[i]);
  }
  return result;
}

void Cpu::on_block(BlockListener f) {
  block_listeners_.push_back(std::move(f));
  if (block_listeners_.size() == 1) listen_blocks();
}

void Cpu::state(StateIo& io) {
  // Sys stands for the user bank: the same registers, reached from a privileged mode.
  static constexpr Mode kBanks[] = {Mode::Sys, Mode::Fiq, Mode::Irq, Mode::Svc, Mode::Abt, Mode::Und};
  std::uint32_t psr = cpsr();
  io(psr);
  for (Mode m : kBanks) {
    // Derived from psr each time, so only the mode differs from bank to bank. r8-r12 are stored
    // again for each mode that shares them, with equal values, so the order of restoring does not
    // matter to them.
    set_cpsr((psr & ~kModeMask) | static_cast<std::uint32_t>(m));
    std::array<std::uint32_t, 7> high{};  // r8-r14
    std::uint32_t saved_psr = 0;
    bool has_spsr = m != Mode::Sys;
    if (!io.loading()) {
      for (int i = 0; i < 7; ++i) high[static_cast<std::size_t>(i)] = reg(8 + i);
      if (has_spsr) saved_psr = spsr();
    }
    // Sys has no SPSR; a 0 is stored in its place, so that every bank takes the same number of
    // bytes.
    io(high, saved_psr);
    if (io.loading()) {
      for (int i = 0; i < 7; ++i) set_reg(8 + i, high[static_cast<std::size_t>(i)]);
      if (has_spsr) set_spsr(saved_psr);
    }
  }
  // Ends the tour of the banks: a writer gets its own mode back, a reader the mode of the
  // snapshot.
  set_cpsr(psr);
  std::array<std::uint32_t, 8> low{};  // r0-r7, one bank for every mode
  if (!io.loading())
    for (int i = 0; i < 8; ++i) low[static_cast<std::size_t>(i)] = reg(i);
  io(low);
  if (io.loading())
    for (int i = 0; i < 8; ++i) set_reg(i, low[static_cast<std::size_t>(i)]);
  io(pc_, cpi_, idle_, halted_, halt_reason_, halt_pc_, skipped_, break_.kind, break_.pc, break_.data_address,
     break_.data_write);
  engine_state(io);
}

}  // namespace sim
