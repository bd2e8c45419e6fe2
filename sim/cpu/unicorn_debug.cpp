// Debug control on Unicorn: the code and memory hooks that DebugControl asks
// for, and the stops it decides on. Only debugging installs them. A change
// of breakpoints, watchpoints or stepping only marks the hooks stale; the
// next run brings them up to date in one go, touching the translations of
// the changed addresses alone. Breakpoints hook their own instructions;
// stepping and watchpoints need every instruction, through one hook that
// stays while steps follow each other and goes when the board runs freely.
#include <algorithm>

#include "cpu/unicorn_cpu.h"

namespace sim {

namespace {
// Widest single access the engine reports (ldm/stm come one word at a time).
constexpr std::uint32_t kMaxAccess = 4;
constexpr std::uint32_t kInstruction = 4;
}  // namespace

Cpu::Stop UnicornCpu::step(std::uint64_t n, Time until) {
  arm_step(n);
  Stop s = run(until);
  if (debug_.stepping()) {
    debug_.end_step();
    hooks_stale_ = true;
  }
  return s;
}

void UnicornCpu::arm_step(std::uint64_t n) {
  debug_.stop_at(clock_.done() + n);
  hooks_stale_ = true;
}

void UnicornCpu::set_breakpoints(const std::vector<std::uint32_t>& addresses) {
  if (debug_.set_breakpoints(addresses)) hooks_stale_ = true;
}

void UnicornCpu::set_watchpoints(const std::vector<Watchpoint>& watchpoints) {
  if (debug_.set_watchpoints(watchpoints)) hooks_stale_ = true;
}

void UnicornCpu::set_catch_faults(bool on) { debug_.catch_faults(on); }

// Only the translations that hold `addr` are made again; none exist outside SDRAM.
void UnicornCpu::retranslate(std::uint32_t addr) {
  if (memory_.holds(addr, kInstruction)) uc_ctl_remove_cache(uc_, addr, addr + kInstruction);
}

void UnicornCpu::sync_hooks() {
  hooks_stale_ = false;
  bool flush = false;
  bool every = debug_.every_instruction();
  if (every != (all_hook_ != 0)) {
    // Every translation changes: with the hook, or rid of it.
    if (every) check(uc_hook_add(uc_, &all_hook_, UC_HOOK_CODE, reinterpret_cast<void*>(&UnicornCpu::hook_code), this,
                                 1, 0),
                     "code hook");
    else uc_hook_del(uc_, all_hook_);
    if (!every) all_hook_ = 0;
    flush = true;
  }
  // The hook of every instruction sees the breakpoints too; alone, each has its own.
  static const std::vector<std::uint32_t> kNone;
  const std::vector<std::uint32_t>& wanted = every ? kNone : debug_.breakpoints();
  for (auto it = code_hooks_.begin(); it != code_hooks_.end();) {
    if (std::binary_search(wanted.begin(), wanted.end(), it->first)) {
      ++it;
      continue;
    }
    uc_hook_del(uc_, it->second);
    if (!flush) retranslate(it->first);
    it = code_hooks_.erase(it);
  }
  for (std::uint32_t a : wanted) {
    if (code_hooks_.count(a)) continue;
    uc_hook h;
    check(uc_hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(&UnicornCpu::hook_code), this, a, a),
          "breakpoint hook");
    code_hooks_.emplace(a, h);
    if (!flush) retranslate(a);
  }
  if (debug_.watchpoints() != watched_) {
    for (uc_hook h : watch_hooks_) uc_hook_del(uc_, h);
    watch_hooks_.clear();
    watched_ = debug_.watchpoints();
    for (const Watchpoint& w : watched_) {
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
    // DMA writes into SDRAM go through the bus, past the engine's hooks.
    if (watched_.empty()) bus_.watch_master_writes({});
    else bus_.watch_master_writes([this](std::uint32_t a, unsigned w) { debug_.accessed(a, w, true); });
    flush = true;
  }
  if (flush) flush_code();
}

// The run stops before the instruction at `index` of the running block, for `b`.
void UnicornCpu::debug_stop(const BreakEvent& b, std::uint32_t index) {
  break_ = b;
  std::uint64_t count = clock_.done() + index;
  if (index > 0) debug_.stopped_inside(b.pc, count);
  clock_.stop_in_block(index);
  pc_ = b.pc;
  sync_to(clock_.done());
}

// Before an instruction that a breakpoint, a step or a watchpoint looks at.
void UnicornCpu::hook_code(uc_engine* uc, std::uint64_t addr, std::uint32_t, void* self) {
  auto* c = static_cast<UnicornCpu*>(self);
  auto pc = static_cast<std::uint32_t>(addr);
  c->code_pc_ = pc;
  std::uint32_t index = (pc - c->clock_.block_pc()) / 4;
  std::optional<BreakEvent> stop = c->debug_.before(pc, c->clock_.done() + index);
  if (!stop) return;
  c->debug_stop(*stop, index);
  uc_emu_stop(uc);
}

void UnicornCpu::hook_watch(uc_engine*, uc_mem_type type, std::uint64_t addr, int size, std::int64_t, void* self) {
  static_cast<UnicornCpu*>(self)->debug_.accessed(static_cast<std::uint32_t>(addr), static_cast<unsigned>(size),
                                                  type == UC_MEM_WRITE);
}

}  // namespace sim
