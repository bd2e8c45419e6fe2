#pragma once
// Base of every memory-mapped model. A model declares its registers once, in
// a table a reader can hold next to the manual: name, offset, reset value,
// access, which bits a write stores, clears or leaves, the named fields, and
// the read and write behaviour. Unknown offsets and accesses the hardware
// does not allow are reported, never silently served.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/diagnostics.h"
#include "core/scheduler.h"
#include "core/signals.h"

namespace sim {

// What every model may use: the clock, the event queue, the report sink.
struct Context {
  Scheduler& sched;
  MasterClock& mclk;
  Diagnostics& diag;
};

// A named bit field of a register: `width` bits from bit `pos`, as the
// manual draws them. Models take their bits from these, never from shifts
// and masks of their own.
struct Field {
  const char* name;
  unsigned pos;
  unsigned width = 1;

  constexpr std::uint32_t mask() const { return (width >= 32 ? ~0u : (1u << width) - 1) << pos; }
  // The field's value in a register value.
  constexpr std::uint32_t get(std::uint32_t reg) const { return (reg & mask()) >> pos; }
  // Whether any of its bits is set in a register value.
  constexpr bool test(std::uint32_t reg) const { return (reg & mask()) != 0; }
  // `v` placed in the field (bits beyond its width dropped).
  constexpr std::uint32_t put(std::uint32_t v) const { return (v << pos) & mask(); }
  // A field stands for its bits, so that a flag reads as the bit it is: `v & kEnvid`.
  constexpr operator std::uint32_t() const { return mask(); }
};

// The bits of all the given fields.
constexpr std::uint32_t bits(std::initializer_list<Field> fields) {
  std::uint32_t m = 0;
  for (const Field& f : fields) m |= f.mask();
  return m;
}

class Device {
 public:
  enum Access { RW, RO, WO };
  // The `writable` of a register that stores every bit written, also those no field names.
  static constexpr std::uint32_t kWholeWord = ~0u;
  // One register of the table. Declare it with designated initializers, in
  // this order: name, offset, reset value, access, the bit masks, the fields,
  // then the behaviour.
  struct Register {
    std::string name;
    std::uint32_t offset;
    std::uint32_t reset = 0;
    Access access = RW;
    // How a write treats each bit: `writable` bits take the written value
    // (unless given: the bits of the fields, or the whole word when there are
    // none), `w1c` bits clear where a 1 is written, `read_only` bits keep what
    // the model put there; any other bit is not stored and reads 0 from the latch.
    std::optional<std::uint32_t> writable = {};
    std::uint32_t w1c = 0;
    std::uint32_t read_only = 0;
    // Names of the bits, for traces and reports (describe()).
    std::vector<Field> fields = {};
    std::function<std::uint32_t()> read = {};       // empty: the latched value
    // Called with the value written, after the latch took it as the masks say.
    std::function<void(std::uint32_t)> write = {};
    // For a register with a read function: set when that read has no effect,
    // and returns until when the value read now stays, barring events and
    // writes (kNever: until then). A latched register always may be read so.
    std::function<Time()> holds = {};
    // The bits that change at that time; the others move only with events and writes.
    std::uint32_t moving = ~0u;
    std::uint32_t value = 0;
  };

  // `count` copies of a block of registers `stride` bytes apart: block(n)
  // declares copy n at the offsets of copy 0, and a '#' in a register's name
  // stands for n.
  static std::vector<Register> repeat(int count, std::uint32_t stride,
                                      const std::function<std::vector<Register>(int n)>& block);

  Device(Context& ctx, std::string name, std::uint32_t base, std::uint32_t size);
  virtual ~Device() = default;
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  const std::string& name() const { return name_; }
  std::uint32_t base() const { return base_; }
  std::uint32_t size() const { return size_; }

  // Bus side: offset from base, width 1, 2 or 4 bytes.
  virtual std::uint32_t read(std::uint32_t offset, unsigned width);
  virtual void write(std::uint32_t offset, std::uint32_t value, unsigned width);
  // Name of the register at offset, or nullptr.
  virtual const char* register_name(std::uint32_t offset) const;
  // A value of the register at offset (an access of `width` bytes there) by
  // its fields: "ENVID CLKVAL=0x1c"; set bits that no field names show as
  // "?=0x..."; empty for a register without fields or a value of 0.
  virtual std::string describe(std::uint32_t offset, std::uint32_t value, unsigned width = 4) const;
  // What a read of `width` bytes at `offset` would give now, without its
  // effects, for the wait analyser, the debugger and tests: the value, until
  // when it holds (barring events and writes; kNever: until one of those),
  // and which of its bits change then. Nothing when the register cannot be
  // read so: none there, write-only, its clock off, or a read with an effect.
  struct Peek {
    std::uint32_t value = 0;
    Time holds = kNever;
    std::uint32_t moving = 0;
  };
  std::optional<Peek> peek(std::uint32_t offset, unsigned width) const;

  // Registers by name, for tests and tools; an unknown name throws
  // std::out_of_range. peek: what a read gives (std::logic_error when it
  // cannot be read without an effect); latched: what the model stores.
  std::uint32_t offset_of(std::string_view reg) const;
  std::uint32_t peek(std::string_view reg) const;
  std::uint32_t latched(std::string_view reg) const { return latch(offset_of(reg)); }

  // Its whole state for a snapshot: the registers of the table, then what
  // the model keeps besides (state()).
  void snapshot(StateIo& io);

  // The block's clock gate (a CLKCON bit): while it is low, the block's
  // registers do not answer; accesses are reported and dropped.
  void clock_from(const Line& gate) { gate_ = &gate; }

 protected:
  // Called before every bus access: a model that works lazily brings itself up to now.
  virtual void sync() {}
  // Everything but the table's latches that the model's future depends on:
  // counters' anchors, FIFOs, events, the lines it drives. Every model names
  // it, next to its table, so that a snapshot misses nothing.
  virtual void state(StateIo& io) = 0;
  // Declares the table; call once from the constructor.
  void define(std::vector<Register> regs);
  // The latched value of a register of the table.
  std::uint32_t& latch(std::uint32_t offset);
  std::uint32_t latch(std::uint32_t offset) const;
  // Reports, by category (see Diagnostics::Category).
  void guest_error(const std::string& text) const { ctx_.diag.report(Diagnostics::Category::kGuestError, name_, text); }
  void unmodelled(const std::string& text) const { ctx_.diag.report(Diagnostics::Category::kUnmodelled, name_, text); }
  void event(const std::string& text) const { ctx_.diag.report(Diagnostics::Category::kEvent, name_, text); }
  Time now() const { return ctx_.sched.now(); }

  Context& ctx_;

 private:
  const Register* find(std::uint32_t offset) const;
  Register* find(std::uint32_t offset);

  std::string name_;
  std::uint32_t base_, size_;
  std::vector<Register> regs_;
  std::vector<int> index_;  // word offset -> register, -1 for none
  const Line* gate_ = nullptr;
  bool gated_reported_ = false;
  bool clock_off();
};

// The `holds` of a register whose value moves only when an event fires or a
// register is written.
inline Time until_event() { return kNever; }

// Format helper for reports.
std::string hex(std::uint32_t v);

}  // namespace sim
