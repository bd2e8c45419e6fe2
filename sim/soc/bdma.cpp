#include "soc/bdma.h"

#include <string>

#include "cpu/cpu.h"

namespace sim::soc {

namespace {
// Offsets within a channel.
constexpr std::uint32_t kCon = 0x00, kIsrc = 0x04, kIdes = 0x08, kIcnt = 0x0c, kCsrc = 0x10, kCdes = 0x14,
                        kCcnt = 0x18;
constexpr std::uint32_t kChannelStride = 0x20;

// BDCON
constexpr std::uint32_t kCommandMask = 3u, kCancel = 3u, kQdsMask = 3u << 2, kConWritable = 0xcc;
constexpr unsigned kSteShift = 4;
constexpr std::uint32_t kSteReady = 0, kSteRunning = 1, kSteTerminal = 2;
// BDISRC / BDIDES
constexpr std::uint32_t kAddressMask = 0x0fffffff, kFlagsMask = 0xf0000000;
constexpr unsigned kUnitShift = 30, kDirShift = 30, kStepShift = 28;
constexpr std::uint32_t kStepInc = 1, kStepDec = 2, kStepFixed = 3;
// BDICNT
constexpr std::uint32_t kCountMask = 0xfffff, kEnable = 1u << 20, kAutoReload = 1u << 21;
constexpr unsigned kIntsShift = 22, kQscShift = 30;
constexpr std::uint32_t kIntsEveryUnit = 2, kIntsTerminal = 3;

constexpr const char* kNames[Bdma::kChannels][7] = {
    {"BDCON0", "BDISRC0", "BDIDES0", "BDICNT0", "BDCSRC0", "BDCDES0", "BDCCNT0"},
    {"BDCON1", "BDISRC1", "BDIDES1", "BDICNT1", "BDCSRC1", "BDCDES1", "BDCCNT1"},
};

std::uint32_t field(std::uint32_t v, unsigned shift) { return (v >> shift) & 3u; }
}  // namespace

Bdma::Bdma(Context& ctx, Bus& bus, std::uint8_t* sdram, Line& irq0, Line& irq1)
    : Device(ctx, "bdma", kBase, 2 * kChannelStride), bus_(bus), sdram_(sdram) {
  ch_[0].irq = &irq0;
  ch_[1].irq = &irq1;
  std::vector<Register> regs;
  for (int c = 0; c < kChannels; ++c) {
    std::uint32_t b = kChannelStride * static_cast<std::uint32_t>(c);
    const char* const* name = kNames[c];
    regs.push_back({name[0], b + kCon, 0, RW,
                    [this, c] {
                      Channel& ch = ch_[c];
                      std::uint32_t ste = ch.terminal ? kSteTerminal : ch.armed ? kSteRunning : kSteReady;
                      return (reg(c, kCon) & kConWritable) | ste << kSteShift;
                    },
                    [this, c](std::uint32_t v) { write_con(c, v); }, until_event});
    regs.push_back({name[1], b + kIsrc, 0, RW});
    regs.push_back({name[2], b + kIdes, 0, RW});
    regs.push_back({name[3], b + kIcnt, 0, RW, {}, [this, c](std::uint32_t v) { write_icnt(c, v); }});
    regs.push_back({name[4], b + kCsrc, 0, RO,
                    [this, c] { return (reg(c, kIsrc) & kFlagsMask) | ch_[c].src; }, {}, until_event});
    regs.push_back({name[5], b + kCdes, 0, RO,
                    [this, c] { return (reg(c, kIdes) & kFlagsMask) | ch_[c].dst; }, {}, until_event});
    regs.push_back({name[6], b + kCcnt, 0, RO, [this, c] { return read_ccnt(c); }, {}, until_event});
    for (unsigned q = 0; q < kSources; ++q) {
      ch_[c].requests[q].on_change([this, c, q](bool high) {
        if (high && field(reg(c, kIcnt), kQscShift) == q) serve(c);
      });
      ch_[c].requests[q].set_units_before_interrupt([this, c, q] { return units_before_interrupt(c, q); });
    }
  }
  define(std::move(regs));
}

// Units the channel moves for source `qsc` before it interrupts.
std::uint64_t Bdma::units_before_interrupt(int c, unsigned qsc) const {
  const Channel& ch = ch_[c];
  std::uint32_t icnt = reg(c, kIcnt);
  if (!ch.armed || field(icnt, kQscShift) != qsc) return DmaRequest::kNoInterrupt;
  std::uint32_t ints = field(icnt, kIntsShift);
  if (ints == kIntsEveryUnit) return 1;
  if (ints != kIntsTerminal) return DmaRequest::kNoInterrupt;
  unsigned width = 1u << field(reg(c, kIsrc), kUnitShift);
  return (ch.count + width - 1) / width;
}

// The requesters' lazy work comes first: it may have moved units by now.
void Bdma::sync() {
  for (Channel& ch : ch_)
    for (DmaRequest& r : ch.requests) r.sync();
}

std::uint32_t Bdma::read_ccnt(int c) const { return (reg(c, kIcnt) & ~kCountMask) | ch_[c].count; }

void Bdma::write_con(int c, std::uint32_t v) {
  reg(c, kCon) = v & kConWritable;  // the command bits clear themselves
  std::uint32_t cmd = v & kCommandMask;
  if (cmd == kCancel) {
    stop(c);
    ch_[c].terminal = false;
  } else if (cmd != 0) {
    unmodelled("BDCON" + std::to_string(c) + " command " + hex(cmd) + " is not modelled (only 11, cancel)");
  }
  if (!(v & kQdsMask)) serve(c);
}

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
  ch.src = reg(c, kIsrc) & kAddressMask;
  ch.dst = reg(c, kIdes) & kAddressMask;
  ch.count = reg(c, kIcnt) & kCountMask;
  ch.terminal = false;
  unsigned width = 1u << field(reg(c, kIsrc), kUnitShift);
  std::string n = std::to_string(c);
  if (ch.count == 0) {
    guest_error("BDICNT" + n + " enabled with a count of 0: nothing to move");
    reg(c, kIcnt) &= ~kEnable;
    return;
  }
  if (ch.count % width) guest_error("BDICNT" + n + " count " + std::to_string(ch.count) + " is not a whole number of units");
  ch.armed = true;
  serve(c);
}

void Bdma::stop(int c) {
  ch_[c].armed = false;
  reg(c, kIcnt) &= ~kEnable;
}

void Bdma::serve(int c) {
  Channel& ch = ch_[c];
  if (ch.serving) return;  // the unit in flight may lower or raise the request
  ch.serving = true;
  while (ch.armed && !(reg(c, kCon) & kQdsMask) && ch.requests[field(reg(c, kIcnt), kQscShift)].level())
    if (!move_unit(c)) break;
  ch.serving = false;
}

bool Bdma::move_unit(int c) {
  Channel& ch = ch_[c];
  std::uint32_t isrc = reg(c, kIsrc), ides = reg(c, kIdes), icnt = reg(c, kIcnt);
  std::string n = std::to_string(c);
  unsigned size = field(isrc, kUnitShift);
  if (size == 3 || field(ides, kDirShift) == 0) {
    guest_error(size == 3 ? "BDISRC" + n + " unit size 11 is not defined: channel stopped"
                     : "BDIDES" + n + " transfer direction 00 is not defined: channel stopped");
    stop(c);
    return false;
  }
  unsigned width = 1u << size;
  std::uint32_t value = 0;
  if (!access(ch.src, width, value, false) || !access(ch.dst, width, value, true)) {
    guest_error("BDMA" + n + " unit at " + hex(ch.src) + " -> " + hex(ch.dst) + " is unaligned or reaches no memory or register: channel stopped");
    stop(c);
    return false;
  }
  auto step = [width](std::uint32_t& a, std::uint32_t code) {
    if (code == kStepInc) a = (a + width) & kAddressMask;
    else if (code == kStepDec) a = (a - width) & kAddressMask;
  };
  step(ch.src, field(isrc, kStepShift));
  step(ch.dst, field(ides, kStepShift));
  ch.count = ch.count > width ? ch.count - width : 0;
  ++ch.units;

  std::uint32_t ints = field(icnt, kIntsShift);
  if (ints == kIntsEveryUnit) ch.irq->pulse();
  if (ch.count != 0) return true;
  if (ints == kIntsTerminal) ch.irq->pulse();
  if (icnt & kAutoReload) {
    ch.src = isrc & kAddressMask;
    ch.dst = ides & kAddressMask;
    ch.count = icnt & kCountMask;
  } else {
    ch.terminal = true;
    stop(c);
  }
  return true;
}

bool Bdma::access(std::uint32_t addr, unsigned width, std::uint32_t& value, bool write) {
  if (addr % width) return false;
  if (addr >= Cpu::kSdramBase && addr - Cpu::kSdramBase <= Cpu::kSdramSize - width) {
    std::uint8_t* p = sdram_ + (addr - Cpu::kSdramBase);
    if (write) {
      for (unsigned i = 0; i < width; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
    } else {
      value = 0;
      for (unsigned i = 0; i < width; ++i) value |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    }
    return true;
  }
  return write ? bus_.write(addr, value, width) : bus_.read(addr, width, value);
}

}  // namespace sim::soc
