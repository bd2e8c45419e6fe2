/*
 * Wires the port registers to pin objects and turns activity on port G into interrupt requests.
 * The constructor builds the registers from one table of ports, and their write hooks work out pin
 * drive and requests afresh from the register latches, so no second copy of a setting can go
 * stale. A level change on a port G pin goes through pin_changed, which raises an edge request
 * first and then has update_levels settle the level triggers and the shared line. The registers
 * must be defined before pins are driven or listened to, because both paths read latches.
 */
#include "soc/io_ports.h"

#include <iterator>
#include <stdexcept>
#include <string>

namespace sim::soc {

namespace {
// A shift by 32 would be undefined, hence the separate case; low_bits(10) is 0x3ff.
std::uint32_t low_bits(int n) { return n >= 32 ? ~0u : (1u << n) - 1; }

// "PA0" .. "PG15": a pin's name, for the fields of the port registers.
const char* pin_name(char port, int n) {
  // Built on the first call and never changed, so the pointers handed out stay valid after the
  // caller returns. The indexing below checks nothing: port must be 'A'..'G' and n below kMaxPins.
  static const auto names = [] {
    std::array<std::array<std::string, IoPorts::kMaxPins>, IoPorts::kPorts> a;
    for (int p = 0; p < IoPorts::kPorts; ++p)
      for (int i = 0; i < IoPorts::kMaxPins; ++i)
        a[p][i] = std::string("P") + static_cast<char>('A' + p) + std::to_string(i);
    return a;
  }();
  return names[static_cast<std::size_t>(port - 'A')][static_cast<std::size_t>(n)].c_str();
}

// The PCON field of pin n: one bit on ports A and B, three on PF5..PF8, two
// elsewhere. Named only for the declarations: a read of PDAT asks it for
// every pin, and the name is not needed there.
Field function_field(char port, int n, const char* name = nullptr) {
  if (port == 'A' || port == 'B') return {name, static_cast<unsigned>(n)};
  // PF0..PF4 fill bits 0..9 two at a time, so PF5 starts at bit 10 and PF8 takes bits 19..21.
  if (port == 'F' && n >= 5) return {name, static_cast<unsigned>(10 + 3 * (n - 5)), 3};
  return {name, static_cast<unsigned>(2 * n), 2};
}

// One field a pin, in PCON or in PDAT and PUP.
std::vector<Field> pin_fields(char port, int pins, bool function) {
  std::vector<Field> f;
  for (int n = 0; n < pins; ++n)
    f.push_back(function ? function_field(port, n, pin_name(port, n)) : Field{pin_name(port, n), static_cast<unsigned>(n)});
  return f;
}

// SPUCR.
constexpr Field kDataLowPullUp{"PUD0_15", 0}, kDataHighPullUp{"PUD16_31", 1}, kHiZAtStop{"HZ@STOP", 2};
// EXTINT: the trigger of each EINT; EXTINTPND: the requests of EINT4..7.
constexpr Field kTrigger[IoPorts::kEints] = {{"EINT0", 0, 3},  {"EINT1", 4, 3},  {"EINT2", 8, 3},  {"EINT3", 12, 3},
                                             {"EINT4", 16, 3}, {"EINT5", 20, 3}, {"EINT6", 24, 3}, {"EINT7", 28, 3}};
constexpr Field kSharedPending[4] = {{"EINT4", 0}, {"EINT5", 1}, {"EINT6", 2}, {"EINT7", 3}};
constexpr int kFirstShared = 4;  // EINT4..7 share one request

// Bit 0 of an edge trigger is ignored: 2 and 3 mean falling, 4 and 5 rising, 6 and 7 both. The
// level triggers 0 and 1 shift down to 0, which matches none of these.
constexpr int kEintEdgeFalling = 1, kEintEdgeRising = 2, kEintEdgeBoth = 3;  // trigger >> 1
constexpr int kEintLowLevel = 0, kEintHighLevel = 1;
}  // namespace

// A row's position is also the port's index in pins_, found by subtracting addresses, so a Port
// must be passed as a reference into this table and not as a copy.
const std::array<IoPorts::Port, IoPorts::kPorts> IoPorts::kPortTable{{
    {'A', 10, 0x00, 0x04, 0},
    {'B', 11, 0x08, 0x0c, 0},
    {'C', 16, 0x10, 0x14, 0x18},
    {'D', 8, 0x1c, 0x20, 0x24},
    {'E', 9, 0x28, 0x2c, 0x30},
    {'F', 9, 0x34, 0x38, 0x3c},
    {'G', 8, 0x40, 0x44, 0x48},
}};

void IoPorts::state(StateIo& io) {
  io(pins_);
}

IoPorts::IoPorts(Context& ctx, std::array<Line*, 4> eint0_3, Line& eint4567)
    : Device(ctx, "io_ports", kBase, 0x58), eint0_3_(eint0_3), eint4567_(eint4567) {
  std::vector<Register> regs;
  for (const Port& p : kPortTable) {
    std::string letter(1, p.name);
    std::vector<Field> functions = pin_fields(p.name, p.pins, true), levels = pin_fields(p.name, p.pins, false);
    // Ports A and B come out of reset in their bus functions, the others as inputs.
    std::uint32_t pcon_reset = (p.name == 'A' || p.name == 'B') ? low_bits(p.pins) : 0;
    regs.push_back({.name = "PCON" + letter,
                    .offset = p.pcon,
                    .reset = pcon_reset,
                    .fields = functions,
                    .write = [this, &p](std::uint32_t) {
                      drive_pins(p);
                      // A new function can begin or end a level request on port G although no pin
                      // changed. This comes after drive_pins so that it sees the levels the new
                      // setting leaves.
                      if (p.name == 'G') update_levels();
                    }});
    regs.push_back({.name = "PDAT" + letter,
                    .offset = p.pdat,
                    .fields = levels,
                    .read = [this, &p] { return read_pdat(p); },
                    .write = [this, &p](std::uint32_t) { drive_pins(p); },
                    .holds = until_event});
    if (p.pup) {
      // PE8 has no pull-up. The pull-ups only matter to undriven inputs, which read high either way.
      std::vector<Field> pulls = pin_fields(p.name, p.name == 'E' ? 8 : p.pins, false);
      regs.push_back({.name = "PUP" + letter, .offset = p.pup, .fields = pulls});
    }
  }
  regs.push_back({.name = "SPUCR",
                  .offset = kSpucr,
                  .reset = kHiZAtStop,
                  .fields = {kDataLowPullUp, kDataHighPullUp, kHiZAtStop}});
  std::vector<Field> triggers(std::begin(kTrigger), std::end(kTrigger));
  regs.push_back(
      {.name = "EXTINT", .offset = kExtint, .fields = triggers, .write = [this](std::uint32_t) { update_levels(); }});
  std::vector<Field> shared(std::begin(kSharedPending), std::end(kSharedPending));
  // Clearing a bit does not end a request whose level still holds: update_levels sets the bit
  // again and keeps the shared line up. The line drops once no bit is left.
  regs.push_back({.name = "EXTINTPND",
                  .offset = kExtintpnd,
                  .writable = 0,
                  .w1c = bits({kSharedPending[0], kSharedPending[1], kSharedPending[2], kSharedPending[3]}),
                  .fields = shared,
                  .write = [this](std::uint32_t) { update_levels(); }});
  define(std::move(regs));

  for (const Port& p : kPortTable) drive_pins(p);
  // Listeners are attached after the first drive, so setting up the pins cannot raise a request.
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
  // The limit is the port's own pin count: pins_ has 16 slots for each port, so PG8 would have
  // storage but is no pin.
  if (n < 0 || n >= p.pins) throw std::out_of_range(std::string("port ") + name + " has no pin " + std::to_string(n));
  return pins_[static_cast<std::size_t>(&p - kPortTable.data())][static_cast<std::size_t>(n)];
}

Pin& IoPorts::pin(char name, int n) { return const_cast<Pin&>(static_cast<const IoPorts*>(this)->pin(name, n)); }

IoPorts::Function IoPorts::function(const Port& p, int n) const { return function_of(p, n, latch(p.pcon)); }

// Takes the PCON value as an argument so that read_pdat can read the latch once for a whole port.
// Field value 0 means output on ports A and B but input on the others.
IoPorts::Function IoPorts::function_of(const Port& p, int n, std::uint32_t pcon) {
  std::uint32_t f = function_field(p.name, n).get(pcon);
  if (p.name == 'A' || p.name == 'B') return f == 0 ? Function::kOutput : Function::kOther;
  if (f == 0) return Function::kInput;
  if (f == 1) return Function::kOutput;
  return (p.name == 'G' && f == 3) ? Function::kEint : Function::kOther;
}

std::uint32_t IoPorts::read_pdat(const Port& p) const {
  std::uint32_t pcon = latch(p.pcon), pdat = latch(p.pdat), v = 0;
  const auto& pins = pins_[static_cast<std::size_t>(&p - kPortTable.data())];
  for (int n = 0; n < p.pins; ++n) {
    bool level = function_of(p, n, pcon) == Function::kOutput ? (pdat >> n & 1) : pins[static_cast<std::size_t>(n)].level();
    v |= static_cast<std::uint32_t>(level) << n;
  }
  return v;
}

void IoPorts::drive_pins(const Port& p) {
  // Every pin is told whether the port drives it, so one that stops being an output is released to
  // the board.
  for (int n = 0; n < p.pins; ++n) pin(p.name, n).port_drive(function(p, n) == Function::kOutput, latch(p.pdat) >> n & 1);
}

int IoPorts::trigger(int eint) const { return static_cast<int>(kTrigger[eint].get(latch(kExtint))); }

bool IoPorts::eint_mode(int eint) const { return function(port('G'), eint) == Function::kEint; }

void IoPorts::pin_changed(int eint, bool level) {
  if (!eint_mode(eint)) return;
  int t = trigger(eint) >> 1;
  if ((t == kEintEdgeFalling && !level) || (t == kEintEdgeRising && level) || t == kEintEdgeBoth) request_edge(eint);
  update_levels();
}

void IoPorts::request_edge(int eint) {
  if (eint < kFirstShared) {
    eint0_3_[static_cast<std::size_t>(eint)]->pulse();
  } else {
    // The pending bit outlives the edge and holds the shared line until the guest clears it, while
    // EINT0..3 above send only a pulse.
    latch(kExtintpnd) |= kSharedPending[eint - kFirstShared];
    eint4567_.set(true);
  }
}

void IoPorts::update_levels() {
  // Level triggers request for as long as the level holds.
  for (int n = 0; n < kEints; ++n) {
    int t = trigger(n);
    bool level_trigger = t == kEintLowLevel || t == kEintHighLevel;
    // Leaving the EINT function or choosing an edge trigger makes this false, which withdraws a
    // level request on EINT0..3.
    bool held = eint_mode(n) && level_trigger && pin('G', n).level() == (t == kEintHighLevel);
    if (n < kFirstShared) {
      eint0_3_[static_cast<std::size_t>(n)]->set(held);
    } else if (held) {
      // The bit is only ever set here: when the level ends, an EINT4..7 request stays pending
      // until it is cleared through EXTINTPND.
      latch(kExtintpnd) |= kSharedPending[n - kFirstShared];
    }
  }
  eint4567_.set(latch(kExtintpnd) != 0);
}

}  // namespace sim::soc
