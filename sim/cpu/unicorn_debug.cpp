// Debug control on Unicorn: the code and memory hooks that DebugControl asks
// for, and the stops it decides on. Only debugging installs them.
#include "cpu/unicorn_cpu.h"

namespace sim {

namespace {
// Widest single access the engine reports (ldm/stm come one word at a time).
constexpr std::uint32_t kMaxAccess = 4;
}  // namespace

Cpu::Stop UnicornCpu::step(std::uint64_t n, Time until) {
  arm_step(n);
  Stop s = run(until);
  if (debug_.stepping()) {
    debug_.end_step();
    rebuild_code_hooks();
  }
  return s;
}

void UnicornCpu::arm_step(std::uint64_t n) {
  debug_.stop_at(clock_.done() + n);
  rebuild_code_hooks();
}

// A rebuild makes every translation again: only for a real change.
void UnicornCpu::set_breakpoints(const std::vector<std::uint32_t>& addresses) {
  if (debug_.set_breakpoints(addresses)) rebuild_code_hooks();
}

void UnicornCpu::set_watchpoints(const std::vector<Watchpoint>& watchpoints) {
  if (debug_.set_watchpoints(watchpoints)) rebuild_code_hooks();
}

// Breakpoints hook their own addresses; stepping and watchpoints need every
// instruction. Translations are made again with the new hooks.
void UnicornCpu::rebuild_code_hooks() {
  for (uc_hook h : code_hooks_) uc_hook_del(uc_, h);
  for (uc_hook h : watch_hooks_) uc_hook_del(uc_, h);
  code_hooks_.clear();
  watch_hooks_.clear();
  auto add_code = [this](std::uint64_t begin, std::uint64_t end) {
    uc_hook h;
    check(uc_hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(&UnicornCpu::hook_code), this, begin, end),
          "code hook");
    code_hooks_.push_back(h);
  };
  if (debug_.every_instruction()) add_code(1, 0);
  else
    for (std::uint32_t a : debug_.breakpoints()) add_code(a, a);
  for (const Watchpoint& w : debug_.watchpoints()) {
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
  std::uint32_t index = (pc - c->clock_.block_pc()) / 4;
  std::uint64_t count = c->clock_.done() + index;
  std::optional<BreakEvent> stop = c->debug_.before(pc, count);
  if (!stop) return;
  c->break_ = *stop;
  if (index > 0) c->debug_.stopped_inside(pc, count);
  c->clock_.stop_in_block(index);
  c->pc_ = pc;
  c->sync_to(c->clock_.done());
  uc_emu_stop(uc);
}

void UnicornCpu::hook_watch(uc_engine*, uc_mem_type type, std::uint64_t addr, int size, std::int64_t, void* self) {
  static_cast<UnicornCpu*>(self)->debug_.accessed(static_cast<std::uint32_t>(addr), static_cast<unsigned>(size),
                                                  type == UC_MEM_WRITE);
}

}  // namespace sim
