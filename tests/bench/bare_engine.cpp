/*
 * Measures how fast Unicorn alone runs the main screen's loop. snapshot() lets the full simulator
 * reach the loop's head and copies the core and SDRAM; each Run then starts a fresh engine from
 * that same state and times whole passes of the loop. The run with the counting hook comes first,
 * because its instructions per pass are what turn the hookless run's passes into a speed.
 */
#include "bare_engine.h"

#include <unicorn/unicorn.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "board/description.h"
#include "cpu/instruction_clock.h"
#include "scenarios.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kPassHead = "rtc_gettime";  // called once each pass of the main screen's loop
// The RTC's seconds as plain RAM: not 0, so that rtc_gettime reads the clock
// once, as it does in all but one second a minute.
constexpr std::uint32_t kBcdsec = 0x01d70070;
constexpr std::uint8_t kSomeSecond = 0x30;
constexpr std::uint64_t kNever = 0xfffffff0;  // an `until` the loop never reaches
constexpr int kWarmPasses = 16;               // translated by then
constexpr int kArmRegs = 16;
constexpr int kRegIds[kArmRegs] = {UC_ARM_REG_R0,  UC_ARM_REG_R1,  UC_ARM_REG_R2, UC_ARM_REG_R3,  UC_ARM_REG_R4,
                                   UC_ARM_REG_R5,  UC_ARM_REG_R6,  UC_ARM_REG_R7, UC_ARM_REG_R8,  UC_ARM_REG_R9,
                                   UC_ARM_REG_R10, UC_ARM_REG_R11, UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR,
                                   UC_ARM_REG_PC};

// The core and SDRAM as the simulator had them at the loop's head.
struct Snapshot {
  std::uint32_t regs[kArmRegs] = {};
  std::uint32_t cpsr = 0;
  std::vector<std::uint8_t> sdram;
  std::uint32_t head = 0;
};

// Gives nullopt when the script fails or when the loop's head is not reached within one virtual
// second after it.
std::optional<Snapshot> snapshot(const std::string& image) {
  sim::Engine e(engine_config(image, true));
  if (!run_script(e, "0s wait-text 19 32 2 \"12:00:0\" 20s\n+1s quit\n")) return std::nullopt;
  Snapshot s;
  s.head = e.machine().address_of(kPassHead);
  e.add_breakpoint(s.head);
  sim::Engine::Outcome o = e.run_for(sim::kSecond);
  if (o.why != sim::Engine::Outcome::Break || o.brk.kind != sim::Cpu::BreakEvent::Breakpoint) return std::nullopt;
  const sim::Cpu& cpu = e.board().cpu;
  for (int n = 0; n < kArmRegs; ++n) s.regs[n] = cpu.reg(n);
  s.cpsr = cpu.cpsr();
  const sim::Span& ram = sim::kS3cev40.sdram;
  const std::uint8_t* bytes = e.board().sdram(ram.base, ram.size);
  // Copied out because the engine that owns this memory ends with the function.
  s.sdram.assign(bytes, bytes + ram.size);
  return s;
}

enum class BlockHook { None, Counting, Clock };

// One run of the loop in a fresh engine, timed between pass kWarmPasses and
// the first pass after `seconds`.
class Run {
 public:
  // After the first failure the && chain makes no further engine calls, and go() then returns
  // false. The hooks are given `this`, so a Run must stay where it was built.
  Run(const Snapshot& s, BlockHook hook) : sdram_(s.sdram) {
    ok_ = uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc_) == UC_ERR_OK &&
          uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_TI925T) == UC_ERR_OK;
    const sim::BoardDescription& d = sim::kS3cev40;
    // Unicorn works directly in sdram_'s storage: the vector must not be resized while the engine
    // is open. It is this run's own copy, so the guest's writes do not reach the snapshot or the
    // other runs.
    ok_ = ok_ && uc_mem_map_ptr(uc_, d.sdram.base, d.sdram.size, UC_PROT_ALL, sdram_.data()) == UC_ERR_OK;
    for (const sim::Span& io : {d.sfr, d.segs, d.keypad})
      ok_ = ok_ && uc_mem_map(uc_, io.base, io.size, UC_PROT_READ | UC_PROT_WRITE) == UC_ERR_OK;
    ok_ = ok_ && uc_mem_write(uc_, kBcdsec, &kSomeSecond, 1) == UC_ERR_OK;
    std::uint32_t cpsr = s.cpsr;
    // The CPSR goes first: SP and LR are banked by processor mode, so the writes below must find
    // the mode of the snapshot.
    ok_ = ok_ && uc_reg_write(uc_, UC_ARM_REG_CPSR, &cpsr) == UC_ERR_OK;
    for (int n = 0; n < kArmRegs; ++n) {
      std::uint32_t v = s.regs[n];
      ok_ = ok_ && uc_reg_write(uc_, kRegIds[n], &v) == UC_ERR_OK;
    }
    uc_hook h;
    // Begin and end are both the head's address, so the hook fires there and nowhere else.
    ok_ = ok_ && uc_hook_add(uc_, &h, UC_HOOK_CODE, reinterpret_cast<void*>(&Run::pass), this, s.head, s.head) ==
                     UC_ERR_OK;
    void* fn = reinterpret_cast<void*>(hook == BlockHook::Clock ? &Run::clocked : &Run::block);
    // A begin above the end (1, 0) asks Unicorn for the blocks at all addresses.
    if (hook != BlockHook::None)
      ok_ = ok_ && uc_hook_add(uc_, &h, UC_HOOK_BLOCK, fn, this, 1, 0) == UC_ERR_OK;
    clock_.set_deadline(sim::InstructionClock::kNoDeadline);
    start_ = s.regs[15];
  }
  // The engine is closed here, before the members go, because it still maps sdram_.
  ~Run() {
    if (uc_) uc_close(uc_);
  }

  // False when the engine failed.
  bool go(double seconds) {
    seconds_ = seconds;
    // The engine runs until pass() stops it. More than kWarmPasses passes are needed for a timed
    // part to exist, which also keeps timed_passes() from being 0 as a divisor.
    return ok_ && uc_emu_start(uc_, start_, kNever, 0, 0) == UC_ERR_OK && passes_ > kWarmPasses && !late_;
  }
  double wall() const { return std::chrono::duration<double>(end_ - begin_).count(); }
  // Timing starts on arrival at the head for pass 16, so a stop at pass 5016 has timed 5000 whole
  // passes.
  std::uint64_t timed_passes() const { return passes_ - kWarmPasses; }
  std::uint64_t timed_instructions() const { return instructions_end_ - instructions_begin_; }
  double mips() const { return static_cast<double>(timed_instructions()) / wall() / 1e6; }

 private:
  static void pass(uc_engine* uc, std::uint64_t, std::uint32_t, void* self) {
    auto* r = static_cast<Run*>(self);
    // The warm-up passes return before the host clock is read; after them it is read once a pass.
    if (++r->passes_ < kWarmPasses) return;
    Clock::time_point now = Clock::now();
    if (r->passes_ == kWarmPasses) {
      r->begin_ = now;
      r->instructions_begin_ = r->instructions();
    } else if (std::chrono::duration<double>(now - r->begin_).count() >= r->seconds_) {
      r->end_ = now;
      r->instructions_end_ = r->instructions();
      uc_emu_stop(uc);
    }
  }
  static void block(uc_engine*, std::uint64_t, std::uint32_t size, void* self) {
    // A block is counted in full on entry, at 4 bytes an ARM instruction: a 24-byte block adds 6.
    static_cast<Run*>(self)->instructions_ += size / 4;
  }
  // The simulator's hook without its host: the deadline never comes.
  static void clocked(uc_engine*, std::uint64_t addr, std::uint32_t size, void* self) {
    auto* r = static_cast<Run*>(self);
    if (r->clock_.enter_block(static_cast<std::uint32_t>(addr), size >> 2)) r->late_ = true;
  }
  // A run has at most one of the two block hooks, so only one of these terms moves.
  std::uint64_t instructions() const { return instructions_ + clock_.done(); }

  uc_engine* uc_ = nullptr;
  bool ok_ = false, late_ = false;
  sim::InstructionClock clock_;
  std::vector<std::uint8_t> sdram_;
  std::uint32_t start_ = 0;
  double seconds_ = 0;
  std::uint64_t passes_ = 0, instructions_ = 0, instructions_begin_ = 0, instructions_end_ = 0;
  Clock::time_point begin_, end_;
};

}  // namespace

std::optional<BareFigures> bare_main_screen(const std::string& image, double seconds) {
  std::optional<Snapshot> s = snapshot(image);
  if (!s) return std::nullopt;
  BareFigures f;
  Run counted(*s, BlockHook::Counting);
  if (!counted.go(seconds)) return std::nullopt;
  // An integer division: a fraction of an instruction per pass is dropped.
  f.pass_instructions = counted.timed_instructions() / counted.timed_passes();
  f.mips_block_hook = counted.mips();
  Run clocked(*s, BlockHook::Clock);
  if (!clocked.go(seconds)) return std::nullopt;
  f.mips_clock_hook = clocked.mips();
  Run bare(*s, BlockHook::None);
  if (!bare.go(seconds)) return std::nullopt;
  // Without a block hook nothing counts instructions, so they are derived: 5000 passes of 20000
  // instructions in 0.5 s would be 200 M instructions/s.
  f.mips = static_cast<double>(bare.timed_passes() * f.pass_instructions) / bare.wall() / 1e6;
  return f;
}

}  // namespace bench
