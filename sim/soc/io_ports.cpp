#include "soc/io_ports.h"

#include <stdexcept>

namespace sim::soc {

namespace {
std::uint32_t bits(int n) { return n >= 32 ? ~0u : (1u << n) - 1; }

// Width of the PCON field of pin n: one bit on ports A and B, three on PF5..PF8.
int field_width(char port, int n) {
  if (port == 'A' || port == 'B') return 1;
  if (port == 'F' && n >= 5) return 3;
  return 2;
}
int field_shift(char port, int n) {
  if (port == 'A' || port == 'B') return n;
  if (port == 'F' && n >= 5) return 10 + 3 * (n - 5);
  return 2 * n;
}
std::uint32_t pcon_mask(char port, int pins) {
  return bits(field_shift(port, pins - 1) + field_width(port, pins - 1));
}

constexpr int kEintEdgeFalling = 1, kEintEdgeRising = 2, kEintEdgeBoth = 3;  // trigger >> 1
constexpr int kEintLowLevel = 0, kEintHighLevel = 1;
}  // namespace

const std::array<IoPorts::Port, IoPorts::kPorts> IoPorts::kPortTable{{
    {'A', 10, 0x00, 0x04, 0},
    {'B', 11, 0x08, 0x0c, 0},
    {'C', 16, 0x10, 0x14, 0x18},
    {'D', 8, 0x1c, 0x20, 0x24},
    {'E', 9, 0x28, 0x2c, 0x30},
    {'F', 9, 0x34, 0x38, 0x3c},
    {'G', 8, 0x40, 0x44, 0x48},
}};

IoPorts::IoPorts(Context& ctx, std::array<Line*, 4> eint0_3, Line& eint4567)
    : Device(ctx, "ports", kBase, 0x58), eint0_3_(eint0_3), eint4567_(eint4567) {
  std::vector<Register> regs;
  static const char* const kNames[kPorts][3] = {
      {"PCONA", "PDATA", nullptr}, {"PCONB", "PDATB", nullptr}, {"PCONC", "PDATC", "PUPC"}, {"PCOND", "PDATD", "PUPD"},
      {"PCONE", "PDATE", "PUPE"},  {"PCONF", "PDATF", "PUPF"},  {"PCONG", "PDATG", "PUPG"}};
  for (std::size_t i = 0; i < kPorts; ++i) {
    const Port& p = kPortTable[i];
    // Ports A and B come out of reset in their bus functions, the others as inputs.
    std::uint32_t pcon_reset = (p.name == 'A' || p.name == 'B') ? bits(p.pins) : 0;
    regs.push_back({kNames[i][0], p.pcon, pcon_reset, RW, {}, [this, &p](std::uint32_t v) {
                      latch(p.pcon) = v & pcon_mask(p.name, p.pins);
                      drive_pins(p);
                      if (p.name == 'G') update_levels();
                    }});
    regs.push_back({kNames[i][1], p.pdat, 0, RW, [this, &p] { return read_pdat(p); },
                    [this, &p](std::uint32_t v) {
                      latch(p.pdat) = v & bits(p.pins);
                      drive_pins(p);
                    },
                    until_event});
    if (p.pup) {
      // PE8 has no pull-up. The pull-ups only matter to undriven inputs, which read high either way.
      std::uint32_t mask = bits(p.name == 'E' ? 8 : p.pins);
      regs.push_back({kNames[i][2], p.pup, 0, RW, {}, [this, &p, mask](std::uint32_t v) { latch(p.pup) = v & mask; }});
    }
  }
  regs.push_back({"SPUCR", kSpucr, 0x4, RW, {}, [this](std::uint32_t v) { latch(kSpucr) = v & 7; }});
  regs.push_back({"EXTINT", kExtint, 0, RW, {}, [this](std::uint32_t v) {
                    latch(kExtint) = v & 0x77777777;
                    update_levels();
                  }});
  regs.push_back({"EXTINTPND", kExtintpnd, 0, RW, [this] { return extintpnd_; }, [this](std::uint32_t v) {
                    extintpnd_ &= ~(v & 0xf);
                    update_levels();
                  }});
  define(std::move(regs));

  for (const Port& p : kPortTable) drive_pins(p);
  for (int n = 0; n < kEints; ++n) pin('G', n).on_change([this, n](bool level) { pin_changed(n, level); });
}

const IoPorts::Port& IoPorts::port(char name) {
  for (const Port& p : kPortTable)
    if (p.name == name) return p;
  throw std::out_of_range(std::string("no I/O port ") + name);
}

int IoPorts::pins(char name) { return port(name).pins; }

const Pin& IoPorts::pin(char name, int n) const {
  const Port& p = port(name);
  if (n < 0 || n >= p.pins) throw std::out_of_range(std::string("port ") + name + " has no pin " + std::to_string(n));
  return pins_[static_cast<std::size_t>(&p - kPortTable.data())][static_cast<std::size_t>(n)];
}

Pin& IoPorts::pin(char name, int n) { return const_cast<Pin&>(static_cast<const IoPorts*>(this)->pin(name, n)); }

IoPorts::Function IoPorts::function(const Port& p, int n) const {
  std::uint32_t f = latch(p.pcon) >> field_shift(p.name, n) & bits(field_width(p.name, n));
  if (p.name == 'A' || p.name == 'B') return f == 0 ? Function::kOutput : Function::kOther;
  if (f == 0) return Function::kInput;
  if (f == 1) return Function::kOutput;
  return (p.name == 'G' && f == 3) ? Function::kEint : Function::kOther;
}

std::uint32_t IoPorts::read_pdat(const Port& p) const {
  std::uint32_t v = 0;
  for (int n = 0; n < p.pins; ++n) {
    bool level = function(p, n) == Function::kOutput ? (latch(p.pdat) >> n & 1) : pin(p.name, n).level();
    v |= static_cast<std::uint32_t>(level) << n;
  }
  return v;
}

void IoPorts::drive_pins(const Port& p) {
  for (int n = 0; n < p.pins; ++n) pin(p.name, n).port_drive(function(p, n) == Function::kOutput, latch(p.pdat) >> n & 1);
}

bool IoPorts::eint_mode(int eint) const { return function(port('G'), eint) == Function::kEint; }

void IoPorts::pin_changed(int eint, bool level) {
  if (!eint_mode(eint)) return;
  int t = trigger(eint) >> 1;
  if ((t == kEintEdgeFalling && !level) || (t == kEintEdgeRising && level) || t == kEintEdgeBoth) request_edge(eint);
  update_levels();
}

void IoPorts::request_edge(int eint) {
  if (eint < 4) {
    eint0_3_[static_cast<std::size_t>(eint)]->pulse();
  } else {
    extintpnd_ |= 1u << (eint - 4);
    eint4567_.set(true);
  }
}

void IoPorts::update_levels() {
  // Level triggers request for as long as the level holds.
  for (int n = 0; n < kEints; ++n) {
    int t = trigger(n);
    bool level_trigger = t == kEintLowLevel || t == kEintHighLevel;
    bool held = eint_mode(n) && level_trigger && pin('G', n).level() == (t == kEintHighLevel);
    if (n < 4) {
      eint0_3_[static_cast<std::size_t>(n)]->set(held);
    } else if (held) {
      extintpnd_ |= 1u << (n - 4);
    }
  }
  latch(kExtintpnd) = extintpnd_;
  eint4567_.set(extintpnd_ != 0);
}

}  // namespace sim::soc
