#pragma once
// The ARM7TDMI core on Unicorn. Instructions are counted per translated block
// and advance virtual time by a fixed number of MCLK cycles each; interrupts
// and exceptions are entered by the host at block boundaries, as the core
// would between instructions.
#include <unicorn/unicorn.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/bus.h"
#include "core/device.h"
#include "core/signals.h"

namespace sim {

enum class Mode : std::uint32_t { Usr = 0x10, Fiq = 0x11, Irq = 0x12, Svc = 0x13, Abt = 0x17, Und = 0x1b, Sys = 0x1f };
enum class Exception { Undefined, Swi, PrefetchAbort, DataAbort, Irq, Fiq };
const char* exception_name(Exception e);

class Cpu {
 public:
  static constexpr std::uint32_t kSdramBase = 0x0c000000;
  static constexpr std::uint32_t kSdramSize = 8u << 20;
  // Returning to this address ends `main` or a host call; nothing is mapped there.
  static constexpr std::uint32_t kReturnAddress = 0x0bfffff0;
  // An ARM7TDMI running uncached from the board's 16-bit SDRAM: every 32-bit
  // fetch is two SDRAM accesses (about 4 MCLK), a load or store adds two more
  // plus an internal cycle, a taken branch refills the pipeline with two more
  // fetches. For a usual mix (about 65 % data processing, 25 % loads and
  // stores, 10 % branches) that averages 6 MCLK per instruction.
  static constexpr unsigned kDefaultCyclesPerInstruction = 6;

  static constexpr std::uint32_t kCpsrI = 0x80, kCpsrF = 0x40, kCpsrT = 0x20, kModeMask = 0x1f;

  enum class Stop { Time, Returned, Halted };

  // Where the monitor sends an exception: the handler's address, or nullopt
  // when the board cannot serve it (the run then halts).
  using VectorFn = std::function<std::optional<std::uint32_t>(Exception)>;

  Cpu(Context& ctx, Bus& bus, std::uint8_t* sdram);
  ~Cpu();
  Cpu(const Cpu&) = delete;
  Cpu& operator=(const Cpu&) = delete;

  void map_mmio(std::uint32_t base, std::uint32_t size);
  void set_cycles_per_instruction(unsigned cpi);
  unsigned cycles_per_instruction() const { return cpi_; }
  void connect_irq(const Line& irq) { irq_ = &irq; }
  void connect_fiq(const Line& fiq) { fiq_ = &fiq; }
  static const Line& no_line() {
    static const Line low;
    return low;
  }
  void set_vector(VectorFn f) { vector_ = std::move(f); }

  // Runs until virtual time `until`, a return to kReturnAddress, or a halt.
  Stop run(Time until);
  // Calls a guest function (arguments as the AAPCS passes them) and returns
  // r0; the caller's registers are kept. Fails (nullopt) on timeout or a halt.
  std::optional<std::uint32_t> call(std::uint32_t fn, std::initializer_list<std::uint32_t> args, Time timeout);

  // The board cannot go on (watchdog reset, unserved access, ...).
  void halt(const std::string& reason);
  bool halted() const { return halted_; }
  const std::string& halt_reason() const { return halt_reason_; }
  std::uint32_t halt_pc() const { return halt_pc_; }

  // Clock and power's IDLE bit: the core sleeps until an interrupt request.
  void enter_idle() { idle_ = true; }
  bool idle() const { return idle_; }
  std::function<void()> on_wake;

  // Invalidate translations after the host rewrote code in SDRAM.
  void flush_code();

  std::uint64_t instructions() const { return instructions_; }
  std::uint32_t pc() const { return pc_; }
  void set_pc(std::uint32_t pc) { pc_ = pc; }
  std::uint32_t reg(int n) const;
  void set_reg(int n, std::uint32_t v);
  std::uint32_t cpsr() const;
  void set_cpsr(std::uint32_t v);
  Mode mode() const { return static_cast<Mode>(cpsr() & kModeMask); }
  // Banked stack pointer of a mode, reached by switching to it and back.
  std::uint32_t banked_sp(Mode m);
  void set_banked_sp(Mode m, std::uint32_t sp);

 private:
  static void hook_block(uc_engine* uc, std::uint64_t addr, std::uint32_t size, void* self);
  static bool hook_invalid(uc_engine* uc, void* self);
  static void hook_intr(uc_engine* uc, std::uint32_t intno, void* self);
  static std::uint64_t mmio_read(uc_engine* uc, std::uint64_t off, unsigned size, void* self);
  static void mmio_write(uc_engine* uc, std::uint64_t off, unsigned size, std::uint64_t value, void* self);

  // The instructions of the block that just ran become virtual time; the
  // events due by then fire.
  void account() {
    instructions_ += pending_;
    Time t = ctx_.sched.now() + pending_ * instr_time_;
    pending_ = 0;
    ctx_.sched.advance_to(t);
  }
  void map_void();
  void fault(std::uint32_t addr, bool write);
  void take_fault();
  bool enter(Exception e, std::uint32_t return_address);
  void sleep_until_interrupt(Time until);
  void check(uc_err e, const char* what);

  Context& ctx_;
  Bus& bus_;
  uc_engine* uc_ = nullptr;
  const Line* irq_ = &no_line();
  const Line* fiq_ = &no_line();
  VectorFn vector_;
  unsigned cpi_ = kDefaultCyclesPerInstruction;
  Time instr_time_ = 0;

  std::uint64_t instructions_ = 0;
  std::uint32_t pending_ = 0;  // instructions of the block now running
  std::uint32_t pc_ = 0;       // start of the current block, or where to resume
  Time until_ = 0;
  bool stopping_ = false;
  bool idle_ = false;

  struct Fault {
    bool active = false;
    bool fetch = false;
    std::uint32_t addr = 0;
    bool write = false;
  } fault_;
  bool void_mapped_ = false;

  bool halted_ = false;
  std::string halt_reason_;
  std::uint32_t halt_pc_ = 0;

  struct MmioRegion {
    Cpu* cpu;
    std::uint32_t base;
    std::uint32_t size;
    bool fault;  // the void: nothing answers here
  };
  std::vector<MmioRegion*> regions_;
  std::vector<MmioRegion*> voids_;
};

}  // namespace sim
