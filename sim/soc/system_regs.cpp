#include "soc/system_regs.h"

namespace sim::soc {

namespace {
constexpr std::uint32_t kSyscfg = 0x0, kCacheModeShift = 1, kCacheModeMask = 3u << kCacheModeShift;
}  // namespace

SystemRegs::SystemRegs(Context& ctx) : Device(ctx, "syscfg", kBase, 0xc) {
  define({
      {"SYSCFG", kSyscfg, 0x01, RW, {},
       [this](std::uint32_t v) {
         latch(kSyscfg) = v & 0x3f;
         if (v & kCacheModeMask)
           unmodelled("SYSCFG " + hex(v) + " turns the cache on: cache not modelled (no timing effect)");
       }},
      {"NCACHBE0", 0x4, 0x0},
      {"NCACHBE1", 0x8, 0x0},
  });
}

SystemBus::SystemBus(Context& ctx) : Device(ctx, "sbus", kBase, 0x4) {
  define({{"SBUSCON", 0x0, 0x80001b1b}});
}

MemoryController::MemoryController(Context& ctx) : Device(ctx, "memctl", kBase, 0x34) {
  // Little-endian, bank 0 width as the pins give it (not known here: 0).
  constexpr std::uint32_t kBwscon = 0x0, kPins = 0x0;
  define({
      {"BWSCON", kBwscon, kPins, RW, {},
       [this](std::uint32_t v) {
         // Endian and bank 0 width come from pins; the firmware cannot change them.
         latch(kBwscon) = (v & ~kPinBits) | kPins;
       }},
      {"BANKCON0", 0x04, 0x0}, {"BANKCON1", 0x08, 0x0}, {"BANKCON2", 0x0c, 0x0}, {"BANKCON3", 0x10, 0x0},
      {"BANKCON4", 0x14, 0x0}, {"BANKCON5", 0x18, 0x0}, {"BANKCON6", 0x1c, 0x0}, {"BANKCON7", 0x20, 0x0},
      {"REFRESH", 0x24, 0x0},  {"BANKSIZE", 0x28, 0x0}, {"MRSRB6", 0x2c, 0x0},   {"MRSRB7", 0x30, 0x0},
  });
}

}  // namespace sim::soc
