/*
 * Boots a firmware image on the simulated board and then finds a handler for each exception the
 * CPU takes. The constructor registers vector() with the CPU, so later exceptions come back here
 * without further calls. The expected order is load() and then enter(). The handler addresses are
 * read from SDRAM at the moment of each exception, so the guest may change them at any time.
 */
#include "monitor/monitor.h"

#include <cstring>
#include <iterator>

namespace sim {

namespace {

// The vector table's exception slots, in order; the interrupt sources' slots follow.
constexpr const char* kExceptionSlots[] = {"pISR_RESET",  "pISR_UNDEF", "pISR_SWI", "pISR_PABORT",
                                           "pISR_DABORT", "reserved",   "pISR_IRQ", "pISR_FIQ"};
static_assert(std::size(kExceptionSlots) == BoardDescription::kExceptionSlots);

// Must agree with the order of kExceptionSlots. Index 5 is the reserved slot, so Irq is 6 and its
// slot lies at table + 24.
std::uint32_t slot_index(Exception e) {
  switch (e) {
    case Exception::Undefined: return 1;
    case Exception::Swi: return 2;
    case Exception::PrefetchAbort: return 3;
    case Exception::DataAbort: return 4;
    case Exception::Irq: return 6;
    case Exception::Fiq: return 7;
  }
  return 0;
}

}  // namespace

Monitor::Monitor(Board& board) : board_(board) {
  board_.cpu.set_vector([this](Exception e) { return vector(e); });
}

std::string Monitor::slot_name(std::uint32_t slot_address) const {
  const BoardDescription& d = board_.description;
  // An address below the table wraps to a huge index and so ends at "?".
  std::uint32_t i = (slot_address - d.vector_table) / 4;
  if (i < BoardDescription::kExceptionSlots) return kExceptionSlots[i];
  i -= BoardDescription::kExceptionSlots;
  if (i >= static_cast<std::uint32_t>(irq::kSources)) return "?";
  return std::string("pISR_") + d.source_name(static_cast<int>(i));
}

void Monitor::load(const ElfImage& image) {
  image.place(board_.sdram_mem.data(), board_.description.sdram.base,
              static_cast<std::uint32_t>(board_.sdram_mem.size()));
  board_.cpu.flush_code();
}

void Monitor::enter(std::uint32_t main_address, Mode mode) {
  Cpu& cpu = board_.cpu;
  const BoardDescription::Stacks& top = board_.description.stacks;
  const std::pair<Mode, std::uint32_t> stacks[] = {{Mode::Sys, top.usr}, {Mode::Svc, top.svc}, {Mode::Und, top.und},
                                                   {Mode::Abt, top.abt}, {Mode::Irq, top.irq}, {Mode::Fiq, top.fiq}};
  for (auto [m, top] : stacks) cpu.set_banked_sp(m, top);
  // The mode is set before r14 is written, because r14 is banked and the link value must land in
  // the copy that main will see.
  cpu.set_cpsr(static_cast<std::uint32_t>(mode) | Cpu::kCpsrI | Cpu::kCpsrF);
  cpu.set_reg(14, Cpu::kReturnAddress);
  cpu.set_pc(main_address);
}

std::optional<std::uint32_t> Monitor::vector(Exception e) {
  const BoardDescription& d = board_.description;
  std::uint32_t slot = d.vector_table + 4 * slot_index(e);
  std::optional<int> source;  // the interrupt the controller vectors to
  // Without vectored mode, an IRQ goes through the common pISR_IRQ slot and the source stays
  // unknown.
  if (e == Exception::Irq && board_.intc.vectored()) {
    source = board_.intc.take_irq();
    if (!source) {
      board_.cpu.halt("IRQ with no pending source");
      return std::nullopt;
    }
    slot = d.irq_slot(*source);
  }
  std::uint32_t handler = 0;
  std::memcpy(&handler, board_.sdram(slot, 4), 4);
  // ARM code is word-aligned, so a handler with either low bit set is refused, as is one outside
  // SDRAM.
  if ((handler & 3) || !board_.sdram(handler, 4)) {
    std::string what = source ? std::string("interrupt ") + d.source_name(*source) : exception_name(e);
    board_.cpu.halt(what + ": vector slot " + slot_name(slot) + " holds " + hex(handler) +
                    ", not a handler in SDRAM");
    return std::nullopt;
  }
  return handler;
}

}  // namespace sim
