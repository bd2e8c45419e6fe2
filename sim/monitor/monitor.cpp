#include "monitor/monitor.h"

#include <cstring>

namespace sim {

namespace {

constexpr const char* kSlotNames[34] = {
    "pISR_RESET", "pISR_UNDEF",  "pISR_SWI",    "pISR_PABORT", "pISR_DABORT", "reserved",    "pISR_IRQ",
    "pISR_FIQ",   "pISR_ADC",    "pISR_RTC",    "pISR_UTXD1",  "pISR_UTXD0",  "pISR_SIO",    "pISR_IIC",
    "pISR_URXD1", "pISR_URXD0",  "pISR_TIMER5", "pISR_TIMER4", "pISR_TIMER3", "pISR_TIMER2", "pISR_TIMER1",
    "pISR_TIMER0", "pISR_UERR01", "pISR_WDT",   "pISR_BDMA1",  "pISR_BDMA0",  "pISR_ZDMA1",  "pISR_ZDMA0",
    "pISR_TICK",  "pISR_PB",     "pISR_ETHERNET", "pISR_TS",   "pISR_KEYPAD", "pISR_USB"};

std::uint32_t slot_of(Exception e) {
  switch (e) {
    case Exception::Undefined: return Monitor::kVectorTable + 0x04;
    case Exception::Swi: return Monitor::kVectorTable + 0x08;
    case Exception::PrefetchAbort: return Monitor::kVectorTable + 0x0c;
    case Exception::DataAbort: return Monitor::kVectorTable + 0x10;
    case Exception::Irq: return Monitor::kVectorTable + 0x18;
    case Exception::Fiq: return Monitor::kVectorTable + 0x1c;
  }
  return Monitor::kVectorTable;
}

}  // namespace

Monitor::Monitor(Board& board) : board_(board) {
  board_.cpu.set_vector([this](Exception e) { return vector(e); });
}

const char* Monitor::slot_name(std::uint32_t slot_address) {
  std::uint32_t i = (slot_address - kVectorTable) / 4;
  return i < 34 ? kSlotNames[i] : "?";
}

void Monitor::load(const ElfImage& image) {
  image.place(board_.sdram_mem.data(), Cpu::kSdramBase, static_cast<std::uint32_t>(board_.sdram_mem.size()));
  board_.cpu.flush_code();
}

void Monitor::enter(std::uint32_t main_address, Mode mode) {
  Cpu& cpu = board_.cpu;
  const std::pair<Mode, std::uint32_t> stacks[] = {{Mode::Sys, kUsrStack}, {Mode::Svc, kSvcStack},
                                                   {Mode::Und, kUndStack}, {Mode::Abt, kAbtStack},
                                                   {Mode::Irq, kIrqStack}, {Mode::Fiq, kFiqStack}};
  for (auto [m, top] : stacks) cpu.set_banked_sp(m, top);
  cpu.set_cpsr(static_cast<std::uint32_t>(mode) | Cpu::kCpsrI | Cpu::kCpsrF);
  cpu.set_reg(14, Cpu::kReturnAddress);
  cpu.set_pc(main_address);
}

std::optional<std::uint32_t> Monitor::vector(Exception e) {
  std::uint32_t slot = slot_of(e);
  std::string what = exception_name(e);
  if (e == Exception::Irq && board_.intc.vectored()) {
    std::optional<int> n = board_.intc.take_irq();
    if (!n) {
      board_.cpu.halt("IRQ with no pending source");
      return std::nullopt;
    }
    slot = kIrqSlots + 4 * static_cast<std::uint32_t>(*n);
    what = std::string("interrupt ") + std::string(slot_name(slot)).substr(5);
  }
  std::uint32_t handler = 0;
  std::memcpy(&handler, board_.sdram(slot, 4), 4);
  if ((handler & 3) || !board_.sdram(handler, 4)) {
    board_.cpu.halt(what + ": vector slot " + slot_name(slot) + " holds " + hex(handler) +
                    ", not a handler in SDRAM");
    return std::nullopt;
  }
  return handler;
}

}  // namespace sim
