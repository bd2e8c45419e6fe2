/*
 * Builds the register tables of three blocks in their constructors; after that the blocks just
 * store what is written. The one write handler reports a cache setting and changes nothing else.
 * BWSCON differs in that its lowest bits belong to the pins and are kept from the firmware.
 */
#include "soc/system_regs.h"

#include <array>
#include <string>

namespace sim::soc {

namespace {
constexpr std::uint32_t kSyscfg = 0x0;
// SYSCFG fields.
constexpr Field kStallEnable{"SE", 0}, kCacheMode{"CM", 1, 2}, kWriteBuffer{"WE", 3}, kReadStall{"RSE", 4},
    kDataAbort{"DA", 5};
// NCACHBE0/1: a non-cacheable area, in 4 KB units.
constexpr Field kAreaStart{"START", 0, 16}, kAreaEnd{"END", 16, 16};

// BWSCON: the pins' bits, then for banks 1..7 the data width, wait enable and UB/LB.
std::vector<Field> bwscon_fields() {
  // The fields receive bare c_str() pointers, so static storage keeps the names alive after the
  // return. Entry 0 stays empty because bank 0 has only a width, set by pins.
  static const auto names = [] {
    std::array<std::array<std::string, 3>, 8> n;
    for (int b = 1; b < 8; ++b) n[b] = {"DW" + std::to_string(b), "WS" + std::to_string(b), "ST" + std::to_string(b)};
    return n;
  }();
  std::vector<Field> f{MemoryController::kEndian, MemoryController::kBank0Width};
  // Bank b owns the four bits from 4 * b: for bank 3, DW3 is bits 12 and 13, WS3 bit 14 and ST3
  // bit 15. Bank 7 ends at bit 31.
  for (unsigned b = 1; b < 8; ++b) {
    f.push_back({names[b][0].c_str(), 4 * b, 2});
    f.push_back({names[b][1].c_str(), 4 * b + 2});
    f.push_back({names[b][2].c_str(), 4 * b + 3});
  }
  return f;
}
}  // namespace

SystemRegs::SystemRegs(Context& ctx) : HoldingRegisters(ctx, "system_regs", kBase, 0xc) {
  define({
      {.name = "SYSCFG",
       .offset = kSyscfg,
       .reset = kStallEnable,
       .fields = {kStallEnable, kCacheMode, kWriteBuffer, kReadStall, kDataAbort},
       .write =
           [this](std::uint32_t v) {
             // Either bit of the two-bit CM field triggers the report.
             if (v & kCacheMode)
               unmodelled("SYSCFG " + hex(v) + " turns the cache on: cache not modelled (no timing effect)");
           }},
      {.name = "NCACHBE0", .offset = 0x4, .fields = {kAreaStart, kAreaEnd}},
      {.name = "NCACHBE1", .offset = 0x8, .fields = {kAreaStart, kAreaEnd}},
  });
}

SystemBus::SystemBus(Context& ctx) : HoldingRegisters(ctx, "system_bus", kBase, 0x4) {
  define({{.name = "SBUSCON", .offset = 0x0, .reset = 0x80001b1b}});
}

MemoryController::MemoryController(Context& ctx) : HoldingRegisters(ctx, "memory_controller", kBase, 0x34) {
  // Little-endian, bank 0 width as the pins give it (not known here: 0).
  constexpr std::uint32_t kBwscon = 0x0, kPins = 0x0;
  // Eight registers 4 bytes apart fill 0x04 to 0x20, so REFRESH follows at 0x24.
  std::vector<Register> regs =
      repeat(8, 4, [](int) { return std::vector<Register>{{.name = "BANKCON#", .offset = 0x04}}; });
  // Endian and bank 0 width come from pins; the firmware cannot change them.
  regs.insert(regs.begin(), {.name = "BWSCON",
                             .offset = kBwscon,
                             .reset = kPins,
                             .writable = ~kPinBits,
                             .read_only = kPinBits,
                             .fields = bwscon_fields()});
  // MRSRB7 at 0x30 is the last word of the 0x34-byte block; a further register would need a larger
  // size in the constructor call above.
  regs.insert(regs.end(), {{.name = "REFRESH", .offset = 0x24},
                           {.name = "BANKSIZE", .offset = 0x28},
                           {.name = "MRSRB6", .offset = 0x2c},
                           {.name = "MRSRB7", .offset = 0x30}});
  define(std::move(regs));
}

}  // namespace sim::soc
