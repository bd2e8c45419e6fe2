#pragma once
// The ARM7TDMI core as the rest of the simulator sees it, whatever engine
// executes the instructions. Each instruction lasts a fixed number of MCLK
// cycles, so virtual time is the instruction count; interrupts are taken
// between translated blocks, as the core would between instructions, and
// every access that reaches a model is placed at its exact instruction.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/bus.h"
#include "core/device.h"
#include "core/signals.h"
#include "cpu/debug_control.h"

namespace sim {

enum class Mode : std::uint32_t { Usr = 0x10, Fiq = 0x11, Irq = 0x12, Svc = 0x13, Abt = 0x17, Und = 0x1b, Sys = 0x1f };
enum class Exception { Undefined, Swi, PrefetchAbort, DataAbort, Irq, Fiq };
const char* exception_name(Exception e);

class Cpu {
 public:
  // Returning to this address ends `main` or a host call; nothing is mapped there.
  static constexpr std::uint32_t kReturnAddress = 0x0bfffff0;
  // An ARM7TDMI running uncached from the board's 16-bit SDRAM: every 32-bit
  // fetch is two SDRAM accesses (about 4 MCLK), a load or store adds two more
  // plus an internal cycle, a taken branch refills the pipeline with two more
  // fetches. For a usual mix (about 65 % data processing, 25 % loads and
  // stores, 10 % branches) that averages 6 MCLK per instruction.
  static constexpr unsigned kDefaultCyclesPerInstruction = 6;

  static constexpr std::uint32_t kCpsrI = 0x80, kCpsrF = 0x40, kCpsrT = 0x20, kModeMask = 0x1f;

  // Why run() returned: its end time, a return to kReturnAddress, a halt, or
  // a stop of the run control (breakpoint, watchpoint, steps done, request).
  enum class Stop { Time, Returned, Halted, Break };

  // Where the monitor sends an exception: the handler's address, or nullopt
  // when the board cannot serve it (the run then halts).
  using VectorFn = std::function<std::optional<std::uint32_t>(Exception)>;

  // What a watchpoint watches, and what stopped a run with Stop::Break.
  using Watch = sim::Watch;
  using Watchpoint = sim::Watchpoint;
  using BreakEvent = sim::BreakEvent;

  // The engine this build runs on (Unicorn), as "Unicorn 2.1.1". It runs
  // code from `memory` (the board's SDRAM, a RAM region of `bus`), which it
  // maps into the engine itself; registers it reaches through the bus.
  static std::unique_ptr<Cpu> create(Context& ctx, Bus& bus, const Bus::Ram& memory);
  virtual ~Cpu() = default;
  Cpu(const Cpu&) = delete;
  Cpu& operator=(const Cpu&) = delete;
  virtual std::string engine() const = 0;
  // Whether stores to pages that hold no code take the engine's fast path.
  virtual bool fast_stores() const = 0;

  virtual void map_mmio(std::uint32_t base, std::uint32_t size) = 0;
  virtual void set_cycles_per_instruction(unsigned cpi) = 0;
  unsigned cycles_per_instruction() const { return cpi_; }
  void connect_irq(const Line& irq);
  void connect_fiq(const Line& fiq);
  void set_vector(VectorFn f) { vector_ = std::move(f); }

  // Runs until virtual time `until`, a return to kReturnAddress, a halt or a
  // break. It ends for its time only between two translated blocks, where
  // the host may act: a run resumed where a break left the core inside a
  // block runs on to the block's end, even when `until` has passed.
  virtual Stop run(Time until) = 0;
  // Runs `n` instructions exactly (fewer when something stops the run first).
  virtual Stop step(std::uint64_t n, Time until) = 0;
  // The same through the runs that follow, whoever makes them: they stop
  // with Stop::Break (Steps) once `n` more instructions have run. A stop by
  // a breakpoint or watchpoint ends the step too.
  virtual void arm_step(std::uint64_t n) = 0;
  // Calls a guest function (arguments as the AAPCS passes them) and returns
  // r0; the caller's registers are kept. Fails (nullopt) on timeout or a halt.
  std::optional<std::uint32_t> call(std::uint32_t fn, const std::vector<std::uint32_t>& args, Time timeout);

  // The board cannot go on (watchdog reset, unserved access, ...).
  void halt(const std::string& reason);
  bool halted() const { return halted_; }
  const std::string& halt_reason() const { return halt_reason_; }
  std::uint32_t halt_pc() const { return halt_pc_; }

  // Run control. From any thread: the run returns Stop::Break at the next
  // block boundary.
  virtual void request_break() = 0;
  virtual void set_breakpoints(const std::vector<std::uint32_t>& addresses) = 0;
  virtual void set_watchpoints(const std::vector<Watchpoint>& watchpoints) = 0;
  // Undefined instructions and aborts stop the run (Stop::Break, a Fault) at
  // the faulting instruction before their exception is taken; resumed, the
  // instruction faults again and the exception goes on as without the stop.
  virtual void set_catch_faults(bool on) = 0;
  const BreakEvent& last_break() const { return break_; }
  // Fast-forwarding of pure waits (on by default); off, every instruction runs.
  virtual void set_skipping(bool on) = 0;
  bool skipping() const { return skipping_; }
  // Instructions accounted for without running them.
  std::uint64_t skipped() const { return skipped_; }
  // Told of each skip: the wait's first instruction, passes skipped,
  // instructions a pass, and the registers a pass reads.
  using SkipListener = std::function<void(std::uint32_t pc, std::uint64_t passes, std::uint32_t length,
                                          const std::vector<std::uint32_t>& registers)>;
  void on_skip(SkipListener f) { skip_listener_ = std::move(f); }
  // Told of each translated block about to run: its address and length in
  // instructions. What of the block before ran is the instruction count's
  // growth since (none when a stop or an interrupt came first; more when a
  // wait was skipped). Only a core with a listener pays for the hook.
  using BlockListener = std::function<void(std::uint32_t pc, std::uint32_t instructions)>;
  void on_block(BlockListener f);

  // Told of each exception the core takes, with the instruction that caused
  // it (for an interrupt, the one it came before; for a prefetch abort, the
  // address that could not be fetched), before the handler runs.
  using ExceptionListener = std::function<void(Exception e, std::uint32_t pc)>;
  void on_exception(ExceptionListener f) { exception_listeners_.push_back(std::move(f)); }
  // The last exception the core took, and the instruction it was taken at:
  // the faulting one, or for an interrupt the one that was to run next.
  struct Taken {
    Exception exception;
    std::uint32_t pc;
  };
  const std::optional<Taken>& last_exception() const { return last_exception_; }

  // Clock and power's IDLE bit: the core sleeps until an interrupt request.
  void enter_idle();
  bool idle() const { return idle_; }
  std::function<void()> on_wake;

  // Registers of every mode, the instruction count and time base, sleep,
  // halt and the last stop; on load the engine's translations are dropped.
  void state(StateIo& io);

  // Invalidate translations after the host rewrote code in SDRAM.
  virtual void flush_code() = 0;

  std::uint64_t instructions() const { return instructions_now(); }
  // Where the core is: the next instruction to run when stopped; the
  // instruction making the access inside a model's callback.
  std::uint32_t pc() const { return current_pc(); }
  void set_pc(std::uint32_t pc) { pc_ = pc; }
  virtual std::uint32_t reg(int n) const = 0;
  virtual void set_reg(int n, std::uint32_t v) = 0;
  virtual std::uint32_t cpsr() const = 0;
  virtual void set_cpsr(std::uint32_t v) = 0;
  virtual std::uint32_t spsr() const = 0;
  Mode mode() const { return static_cast<Mode>(cpsr() & kModeMask); }
  // Banked stack pointer of a mode, reached by switching to it and back.
  std::uint32_t banked_sp(Mode m);
  void set_banked_sp(Mode m, std::uint32_t sp);
  // A register of another mode's bank (13, 14, or 8-12 of FIQ; -1 for its SPSR).
  std::uint32_t banked_reg(Mode m, int n);
  void set_banked_reg(Mode m, int n, std::uint32_t v);

 protected:
  Cpu(Context& ctx, Bus& bus, const Bus::Ram& memory) : ctx_(ctx), bus_(bus), memory_(memory) {}
  virtual std::uint64_t instructions_now() const = 0;
  // The engine's own part of state().
  virtual void engine_state(StateIo& io) = 0;
  virtual std::uint32_t current_pc() const = 0;
  // Wakes the engine's run when an interrupt line rises or the core must stop.
  virtual void attention() = 0;
  void watch_request(const Line& line);
  // Exception entry: new mode, SPSR, LR, then PC (also from inside a run).
  bool enter(Exception e, std::uint32_t return_address);
  virtual void jump(std::uint32_t pc) = 0;
  virtual void set_spsr(std::uint32_t v) = 0;
  virtual void write_memory(std::uint32_t addr, const void* data, std::size_t len) = 0;

  Context& ctx_;
  Bus& bus_;
  const Bus::Ram& memory_;  // the bus keeps it in place
  const Line* irq_ = nullptr;
  const Line* fiq_ = nullptr;
  VectorFn vector_;
  unsigned cpi_ = kDefaultCyclesPerInstruction;
  std::uint32_t pc_ = 0;  // where to resume
  bool idle_ = false;
  bool halted_ = false;
  std::string halt_reason_;
  std::uint32_t halt_pc_ = 0;
  BreakEvent break_;
  std::optional<Taken> last_exception_;
  bool skipping_ = true;
  std::uint64_t skipped_ = 0;
  SkipListener skip_listener_;
  std::vector<ExceptionListener> exception_listeners_;
  std::vector<BlockListener> block_listeners_;
  // Installs the engine's hook for block_listeners_ (called once, at the first listener).
  virtual void listen_blocks() = 0;
};

}  // namespace sim
