/*
 * Moves data for two DMA channels, one unit per pass while the selected request line is high.
 * Enabling a channel copies its initial registers into working copies, which advance with each
 * unit until the count runs out; then the channel reloads or stops. A requester can also ask for a
 * burst, which moves many halfwords straight to or from host RAM and must leave the same state as
 * single units would. Both paths finish each unit in unit_done(), which keeps the count, the
 * interrupts and the end of the transfer in one place.
 */
#include "soc/bdma.h"

#include <string>

#include "core/span.h"

namespace sim::soc {

namespace {
// Offsets within a channel.
constexpr std::uint32_t kCon = 0x00, kIsrc = 0x04, kIdes = 0x08, kIcnt = 0x0c, kCsrc = 0x10, kCdes = 0x14,
                        kCcnt = 0x18;
constexpr std::uint32_t kChannelStride = 0x20;

// BDCON; the command clears itself, STE is the channel's.
constexpr Field kCommand{"CMD", 0, 2}, kQds{"QDS", 2, 2}, kSte{"STE", 4, 2}, kConUnnamed{"B7_6", 6, 2};
constexpr std::uint32_t kCancel = 3;
constexpr std::uint32_t kSteReady = 0, kSteRunning = 1, kSteTerminal = 2;
// BDISRC and BDIDES (and their current copies): an address, how it steps, and the unit or the direction.
constexpr Field kAddress{"ADDR", 0, 28}, kSrcStep{"DAL", 28, 2}, kUnit{"DST", 30, 2}, kDstStep{"DAS", 28, 2},
    kDirection{"TDM", 30, 2};
constexpr std::uint32_t kStepInc = 1, kStepDec = 2, kStepFixed = 3;
constexpr std::uint32_t kUnitHalfword = 1;
// BDICNT (and BDCCNT).
constexpr Field kCount{"COUNT", 0, 20}, kEnable{"EN", 20}, kAutoReload{"AR", 21}, kInts{"INTS", 22, 2},
    kCntUnnamed{"B29_24", 24, 6}, kQsc{"QSC", 30, 2};
constexpr std::uint32_t kIntsEveryUnit = 2, kIntsTerminal = 3;

constexpr const char* kMaster[Bdma::kChannels] = {"bdma0", "bdma1"};
}  // namespace

// The irq pointers are left out: they are wiring that the constructor sets up.
void Bdma::state(StateIo& io) {
  for (Channel& c : ch_) io(c.requests, c.armed, c.serving, c.terminal, c.src, c.dst, c.count, c.units);
}

Bdma::Bdma(Context& ctx, Bus& bus, Line& irq0, Line& irq1) : Device(ctx, "bdma", kBase, 2 * kChannelStride), bus_(bus) {
  ch_[0].irq = &irq0;
  ch_[1].irq = &irq1;
  const std::vector<Field> src{kAddress, kSrcStep, kUnit}, dst{kAddress, kDstStep, kDirection},
      cnt{kCount, kEnable, kAutoReload, kInts, kCntUnnamed, kQsc};
  define(repeat(kChannels, kChannelStride, [&](int c) -> std::vector<Register> {
    return {
        {.name = "BDCON#",
         .offset = kCon,
         .writable = bits({kQds, kConUnnamed}),
         .fields = {kCommand, kQds, kSte, kConUnnamed},
         .read =
             [this, c] {
               Channel& ch = ch_[c];
               // The status is derived, not stored. Terminal lasts after the channel has stopped,
               // until a cancel or a new arm clears it.
               std::uint32_t ste = ch.terminal ? kSteTerminal : ch.armed ? kSteRunning : kSteReady;
               return reg(c, kCon) | kSte.put(ste);
             },
         .write = [this, c](std::uint32_t v) { write_con(c, v); },
         .holds = until_event},
        {.name = "BDISRC#", .offset = kIsrc, .fields = src},
        {.name = "BDIDES#", .offset = kIdes, .fields = dst},
        {.name = "BDICNT#", .offset = kIcnt, .fields = cnt, .write = [this, c](std::uint32_t v) { write_icnt(c, v); }},
        {.name = "BDCSRC#",
         .offset = kCsrc,
         .access = RO,
         .fields = src,
         .read = [this, c] { return (reg(c, kIsrc) & ~kAddress) | ch_[c].src; },
         .holds = [this, c] { return next_move(c); }},
        {.name = "BDCDES#",
         .offset = kCdes,
         .access = RO,
         .fields = dst,
         .read = [this, c] { return (reg(c, kIdes) & ~kAddress) | ch_[c].dst; },
         .holds = [this, c] { return next_move(c); }},
        {.name = "BDCCNT#",
         .offset = kCcnt,
         .access = RO,
         .fields = cnt,
         .read = [this, c] { return read_ccnt(c); },
         .holds = [this, c] { return next_move(c); }},
    };
  }));
  for (int c = 0; c < kChannels; ++c)
    for (unsigned q = 0; q < kSources; ++q) {
      // Every source of each channel is wired up, and QSC is checked when the line rises, so the
      // guest can change the selection without any rewiring.
      ch_[c].requests[q].on_change([this, c, q](bool high) {
        if (high && kQsc.get(reg(c, kIcnt)) == q) serve(c);
      });
      ch_[c].requests[q].set_units_before_interrupt([this, c, q] { return units_before_interrupt(c, q); });
      ch_[c].requests[q].set_burst([this, c, q](const DmaRequest::Burst& b) { return burst_room(c, q, b); },
                                   [this, c](const DmaRequest::Burst& b, std::uint16_t* samples, std::uint64_t n) {
                                     burst(c, b, samples, n);
                                   });
    }
}

namespace {
void step_address(std::uint32_t& a, std::uint32_t code, unsigned width) {
  switch (code) {
    // The sum is cut to the 28-bit address field, so stepping up from 0x0ffffffe by 2 gives 0, and
    // the step and unit bits in the register stay out of it.
    case kStepInc: a = kAddress.get(a + width); break;
    case kStepDec: a = kAddress.get(a - width); break;
    case kStepFixed: break;
    default: break;  // 0 is reserved: the address stays, as with a fixed one
  }
}

// The bytes `units` halfwords from `a` cover, stepping by `code`.
Span units_span(std::uint32_t a, std::uint32_t code, std::uint64_t units) {
  std::uint64_t bytes = 2 * units;
  if (code == kStepInc) return {a, static_cast<std::uint32_t>(bytes)};
  // Descending, `a` is the highest halfword. Three units from 0x0c000010 cover 6 bytes starting at
  // 0x0c00000c.
  if (code == kStepDec) return {static_cast<std::uint32_t>(a + 2 - bytes), static_cast<std::uint32_t>(bytes)};
  return {a, 2};
}
}  // namespace

// A burst needs what the units one by one would do with no report, no one
// looking at each access (a trace, a watchpoint), no interrupt and no reload
// or stop before the last: halfwords between the FIFO (a fixed address) and
// SDRAM, up to the terminal count.
std::uint64_t Bdma::burst_room(int c, unsigned qsc, const DmaRequest::Burst& b) const {
  const Channel& ch = ch_[c];
  std::uint32_t isrc = reg(c, kIsrc), ides = reg(c, kIdes), icnt = reg(c, kIcnt);
  // Returning 0 leaves the work to single units, which also produce the error reports for
  // undefined settings.
  if (!ch.armed || ch.serving || kQsc.get(icnt) != qsc || (reg(c, kCon) & kQds) || bus_.sees_each_access()) return 0;
  if (kUnit.get(isrc) != kUnitHalfword || kDirection.get(ides) == 0 || kInts.get(icnt) == kIntsEveryUnit) return 0;
  // The requester says which way the data goes, and that decides which working address is the FIFO
  // and which is memory.
  std::uint32_t fifo = b.to_fifo ? ch.dst : ch.src, mem = b.to_fifo ? ch.src : ch.dst;
  std::uint32_t fifo_step = b.to_fifo ? kDstStep.get(ides) : kSrcStep.get(isrc);
  std::uint32_t mem_step = b.to_fifo ? kSrcStep.get(isrc) : kDstStep.get(ides);
  if (fifo != b.fifo || fifo_step != kStepFixed || mem_step == 0 || mem % 2 != 0) return 0;
  // Rounded up as unit_done() counts: 5 bytes go 5, 3, 1, 0, which is three units.
  std::uint64_t units = (ch.count + 1) / 2;  // to the terminal count
  Span span = units_span(mem, mem_step, units);
  // A descending span that would pass below address 0 wraps to a base above mem, and the
  // comparison rejects it.
  return span.base <= mem && bus_.ram(span.base, span.size) ? units : 0;
}

void Bdma::burst(int c, const DmaRequest::Burst& b, std::uint16_t* samples, std::uint64_t n) {
  Channel& ch = ch_[c];
  std::uint32_t isrc = reg(c, kIsrc), ides = reg(c, kIdes);
  // A reference to the working address, so stepping it advances the channel itself. The FIFO
  // address is fixed and needs no step.
  std::uint32_t& mem = b.to_fifo ? ch.src : ch.dst;
  std::uint32_t step = b.to_fifo ? kSrcStep.get(isrc) : kDstStep.get(ides);
  Span span = units_span(mem, step, n);
  // The pointer is used without a check: n must not exceed what burst_room() returned for the same
  // channel state.
  std::uint8_t* ram = bus_.ram(span.base, span.size);
  for (std::uint64_t i = 0; i < n; ++i) {
    std::uint8_t* p = ram + (mem - span.base);
    if (b.to_fifo) {
      // Halfwords are little-endian in RAM whatever the host: bytes 0x34, 0x12 give 0x1234.
      samples[i] = static_cast<std::uint16_t>(p[0] | p[1] << 8);
    } else {
      p[0] = static_cast<std::uint8_t>(samples[i]);
      p[1] = static_cast<std::uint8_t>(samples[i] >> 8);
    }
    // Step before unit_done(): on the last unit that call may reload the address, and a later step
    // would shift the reloaded one.
    step_address(mem, step, 2);
    unit_done(c, 2);
  }
}

// Units the channel moves for source `qsc` before it interrupts.
std::uint64_t Bdma::units_before_interrupt(int c, unsigned qsc) const {
  const Channel& ch = ch_[c];
  std::uint32_t icnt = reg(c, kIcnt);
  if (!ch.armed || kQsc.get(icnt) != qsc) return DmaRequest::kNoInterrupt;
  std::uint32_t ints = kInts.get(icnt);
  if (ints == kIntsEveryUnit) return 1;
  if (ints != kIntsTerminal) return DmaRequest::kNoInterrupt;
  unsigned width = 1u << kUnit.get(reg(c, kIsrc));
  // Rounds up, since a partial last unit still takes a move: a count of 10 with 4-byte units gives
  // 3.
  return (ch.count + width - 1) / width;
}

// A running channel's current registers move with each unit; a requester
// that works lazily may have one moved before any event.
Time Bdma::next_move(int c) const {
  const Channel& ch = ch_[c];
  // The current registers of a stopped channel do not move until it is armed again, hence kNever.
  return ch.armed ? ch.requests[kQsc.get(reg(c, kIcnt))].next_lazy_request() : kNever;
}

// The requesters' lazy work comes first: it may have moved units by now.
void Bdma::sync() {
  for (Channel& ch : ch_)
    for (DmaRequest& r : ch.requests) r.sync();
}

// Control bits come from BDICNT as last written, the count from the working copy.
std::uint32_t Bdma::read_ccnt(int c) const { return (reg(c, kIcnt) & ~kCount) | ch_[c].count; }

void Bdma::write_con(int c, std::uint32_t v) {
  std::uint32_t cmd = kCommand.get(v);
  if (cmd == kCancel) {
    // stop() does not touch the terminal flag, so it is cleared separately for the status to read
    // ready again.
    stop(c);
    ch_[c].terminal = false;
  } else if (cmd != 0) {
    unmodelled("BDCON" + std::to_string(c) + " command " + hex(cmd) + " is not modelled (only 11, cancel)");
  }
  // A request that rose while QDS blocked the channel gives no second edge, so its level is
  // checked now.
  if (!(v & kQds)) serve(c);
}

// Enabling a running channel again does not restart it: the working addresses and count stay,
// while new interrupt, reload and source bits apply from the next unit. Only the change from
// stopped to enabled copies the initial registers.
void Bdma::write_icnt(int c, std::uint32_t v) {
  Channel& ch = ch_[c];
  if (!(v & kEnable)) {
    if (ch.armed) stop(c);
    return;
  }
  if (!ch.armed) arm(c);
  else serve(c);  // control bits changed on a running channel
}

void Bdma::arm(int c) {
  Channel& ch = ch_[c];
  // Later writes to BDISRC or BDIDES leave these copies alone and take effect at the next reload
  // or arm.
  ch.src = kAddress.get(reg(c, kIsrc));
  ch.dst = kAddress.get(reg(c, kIdes));
  ch.count = kCount.get(reg(c, kIcnt));
  ch.terminal = false;
  unsigned width = 1u << kUnit.get(reg(c, kIsrc));
  std::string n = std::to_string(c);
  if (ch.count == 0) {
    guest_error("BDICNT" + n + " enabled with a count of 0: nothing to move");
    // EN is cleared so that the guest does not read back a channel as enabled when it never
    // started.
    reg(c, kIcnt) &= ~kEnable;
    return;
  }
  // Reported, but the transfer still runs: 5 bytes in halfwords become three units, so 6 bytes
  // move.
  if (ch.count % width)
    guest_error("BDICNT" + n + " count " + std::to_string(ch.count) + " is not a whole number of units");
  ch.armed = true;
  // The request may already be high, in which case no edge would come to start the transfer.
  serve(c);
}

// Clears EN in the register as well, so the guest sees the channel off. The working addresses and
// count stay, and the current registers show where the transfer ended.
void Bdma::stop(int c) {
  ch_[c].armed = false;
  reg(c, kIcnt) &= ~kEnable;
}

void Bdma::serve(int c) {
  Channel& ch = ch_[c];
  // Touching a peripheral can change its request line and call back into here. The nested call
  // returns at once, and the outer loop sees the new level on its next pass.
  if (ch.serving) return;  // the unit in flight may lower or raise the request
  ch.serving = true;
  // Each condition is read afresh per unit, because the unit just moved may have stopped the
  // channel or dropped the request.
  while (ch.armed && !(reg(c, kCon) & kQds) && ch.requests[kQsc.get(reg(c, kIcnt))].level())
    if (!move_unit(c)) break;
  ch.serving = false;
}

// Returns false once it has stopped the channel, which ends the loop in serve(). The addresses and
// count advance only after both accesses succeed, so a failed unit leaves them pointing at the
// place of the failure.
bool Bdma::move_unit(int c) {
  Channel& ch = ch_[c];
  std::uint32_t isrc = reg(c, kIsrc), ides = reg(c, kIdes);
  unsigned size = kUnit.get(isrc);
  if (size == 3 || kDirection.get(ides) == 0) {
    std::string n = std::to_string(c);
    guest_error(size == 3 ? "BDISRC" + n + " unit size 11 is not defined: channel stopped"
                          : "BDIDES" + n + " transfer direction 00 is not defined: channel stopped");
    stop(c);
    return false;
  }
  unsigned width = 1u << size;
  std::uint32_t value = 0;
  // The read comes first and fills value; if it fails, the write is not attempted.
  if (!access(c, ch.src, width, value, false) || !access(c, ch.dst, width, value, true)) {
    guest_error("BDMA" + std::to_string(c) + " unit at " + hex(ch.src) + " -> " + hex(ch.dst) +
                " is unaligned or reaches no memory or register: channel stopped");
    stop(c);
    return false;
  }
  step_address(ch.src, kSrcStep.get(isrc), width);
  step_address(ch.dst, kDstStep.get(ides), width);
  unit_done(c, width);
  return true;
}

// The count after a unit moved, and at its end the interrupt and the reload or stop.
void Bdma::unit_done(int c, unsigned width) {
  Channel& ch = ch_[c];
  std::uint32_t icnt = reg(c, kIcnt);
  // Held at 0 rather than wrapping when the last unit is wider than what remains: 1 byte left with
  // width 2 gives 0.
  ch.count = ch.count > width ? ch.count - width : 0;
  ++ch.units;
  std::uint32_t ints = kInts.get(icnt);
  if (ints == kIntsEveryUnit) ch.irq->pulse();
  if (ch.count != 0) return;
  if (ints == kIntsTerminal) ch.irq->pulse();
  // With AR set the channel stays armed and starts over from the initial registers as they stand
  // now, so addresses written during the run are used for the next round.
  if (icnt & kAutoReload) {
    ch.src = kAddress.get(reg(c, kIsrc));
    ch.dst = kAddress.get(reg(c, kIdes));
    ch.count = kCount.get(icnt);
  } else {
    ch.terminal = true;
    stop(c);
  }
}

bool Bdma::access(int c, std::uint32_t addr, unsigned width, std::uint32_t& value, bool write) {
  // Units must be aligned to their own width: a 4-byte unit at 0x0c000002 is refused before it
  // reaches the bus.
  if (addr % width) return false;
  return write ? bus_.write(addr, value, width, kMaster[c]) : bus_.read(addr, width, value, kMaster[c]);
}

}  // namespace sim::soc
