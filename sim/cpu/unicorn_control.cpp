// The core's run control on Unicorn: steps, breakpoints and watchpoints,
// through a per-instruction hook that only debugging switches on.
#include <algorithm>

#include "cpu/unicorn_cpu.h"

namespace sim {

namespace {
// Widest single access the engine reports (ldm/stm come one word at a time).
constexpr std::uint32_t kMaxAccess = 4;
}  // namespace

Cpu::Stop UnicornCpu::step(std::uint64_t n, Time until) {
  arm_step(n);
  Stop s = run(until);
  if (stepping_) {
    stepping_ = false;
    rebuild_code_hooks();
  }
  return s;
}

void UnicornCpu::arm_step(std::uint64_t n) {
  stepping_ = true;
  step_end_ = done_ + n;
  rebuild_code_hooks();
}

void UnicornCpu::request_break() {
  break_requested_.store(true, std::memory_order_relaxed);
  deadline_.store(0, std::memory_order_relaxed);
}

// A rebuild makes every translation again: only for a real change.
void UnicornCpu::set_breakpoints(const std::vector<std::uint32_t>& addresses) {
  if (addresses == breakpoints_) return;
  breakpoints_ = addresses;
  rebuild_code_hooks();
}

void UnicornCpu::set_watchpoints(const std::vector<Watchpoint>& watchpoints) {
  if (watchpoints == watchpoints_) return;
  watchpoints_ = watchpoints;
  rebuild_code_hooks();
}

// Breakpoints hook their own addresses; stepping and watchpoints need every
// instruction. Translations are made again with the new hooks.
void UnicornCpu::rebuild_code_hooks() {
  for (uc_hook h : code_hooks_) uc_hook_del(uc_, h);
  for (uc_hook h : watch_hooks_) uc_hook_del(uc_, h);
  code_hooks_.clear();
  watch_hooks_.clear();
  every_instruction_ = stepping_ || !watchpoints_.empty();
  auto add_code = [this](std::uint64_t begin, std::uint64_t end) {
    uc_hook h;
    check(uc_hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(&UnicornCpu::hook_code), this, begin, end),
          "code hook");
    code_hooks_.push_back(h);
  };
  if (every_instruction_) add_code(1, 0);
  else
    for (std::uint32_t a : breakpoints_) add_code(a, a);
  for (const Watchpoint& w : watchpoints_) {
    int types = (static_cast<int>(w.kind) & static_cast<int>(Watch::Write) ? UC_HOOK_MEM_WRITE : 0) |
                (static_cast<int>(w.kind) & static_cast<int>(Watch::Read) ? UC_HOOK_MEM_READ : 0);
    // The engine matches an access by its first byte: a word that begins
    // up to 3 bytes before the range may still touch it.
    std::uint64_t begin = w.address >= kMaxAccess - 1 ? w.address - (kMaxAccess - 1) : 0;
    uc_hook h;
    check(uc_hook_add(uc_, &h, types, reinterpret_cast<void*>(&UnicornCpu::hook_watch), this, begin,
                      static_cast<std::uint64_t>(w.address) + w.length - 1),
          "watch hook");
    watch_hooks_.push_back(h);
  }
  flush_code();
}

// Before an instruction, when something watches instructions one by one.
void UnicornCpu::hook_code(uc_engine* uc, std::uint64_t addr, std::uint32_t, void* self) {
  auto* c = static_cast<UnicornCpu*>(self);
  auto pc = static_cast<std::uint32_t>(addr);
  c->code_pc_ = pc;
  std::uint32_t index = (pc - c->cur_pc_) / 4;
  BreakEvent::Kind why = BreakEvent::None;
  if (c->watch_hit_) {
    why = BreakEvent::Watchpoint;
  } else if (c->stepping_ && c->done_ + index >= c->step_end_) {
    why = BreakEvent::Steps;
  } else if (std::find(c->breakpoints_.begin(), c->breakpoints_.end(), pc) != c->breakpoints_.end()) {
    if (pc == c->resume_over_ && c->done_ + index == c->resume_count_) return;  // the one it stopped at
    why = BreakEvent::Breakpoint;
  }
  if (why == BreakEvent::None) return;
  c->break_ = {why, pc, 0, false};
  if (c->watch_hit_) {
    c->watch_hit_ = false;
    c->break_.data_address = c->watch_address_;
    c->break_.data_write = c->watch_write_;
  }
  if (index > 0) {
    c->inside_pc_ = pc;
    c->inside_count_ = c->done_ + index;
  }
  c->stopped_in_block(index);
  c->pc_ = pc;
  c->sync_to(c->done_);
  uc_emu_stop(uc);
}

void UnicornCpu::hook_watch(uc_engine*, uc_mem_type type, std::uint64_t addr, int size, std::int64_t, void* self) {
  auto* c = static_cast<UnicornCpu*>(self);
  if (c->watch_hit_) return;
  bool write = type == UC_MEM_WRITE;
  auto want = static_cast<int>(write ? Watch::Write : Watch::Read);
  auto first = static_cast<std::uint32_t>(addr);
  std::uint64_t end = addr + static_cast<std::uint64_t>(size);
  for (const Watchpoint& w : c->watchpoints_) {
    if (!(static_cast<int>(w.kind) & want) || end <= w.address ||
        first >= static_cast<std::uint64_t>(w.address) + w.length)
      continue;
    c->watch_hit_ = true;
    c->watch_address_ = std::max(first, w.address);
    c->watch_write_ = write;
    return;
  }
}

}  // namespace sim
