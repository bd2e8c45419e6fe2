#pragma once
// What makes a board: where its memory and its devices answer, what its
// monitor sets up for a program, and the data its loader places in memory.
// The board's wiring (s3cev40.h), the monitor, the loader and the tests take
// every address from here; a variant of the board is one more description.
#include <cstdint>
#include <span>
#include <string_view>

#include "core/span.h"
#include "soc/intc.h"

namespace sim {

// A file the loader places in SDRAM before the program runs, where the program expects it.
struct Asset {
  const char* file;
  std::uint32_t address;
};

// The name the board gives an interrupt source after the device it wires to
// it (its vector-table slot is pISR_ and that name); other sources keep the chip's.
struct SourceLabel {
  int source;
  const char* name;
};

struct BoardDescription {
  const char* name;
  Span sdram;
  Span sfr;           // the SoC's registers
  Span segs, keypad;  // board devices, each a window its address decoder gives it
  // The monitor: a vector table of exception slots, then one slot per
  // interrupt source; the stack top of each processor mode.
  std::uint32_t vector_table;
  struct Stacks {
    std::uint32_t usr, svc, und, abt, irq, fiq;
  } stacks;
  std::span<const SourceLabel> labels;
  std::span<const Asset> assets;

  static constexpr std::uint32_t kExceptionSlots = 8;  // reset .. FIQ
  constexpr std::uint32_t irq_slot(int source) const {
    return vector_table + 4 * (kExceptionSlots + static_cast<std::uint32_t>(source));
  }
  // The board's name of interrupt source n.
  constexpr const char* source_name(int n) const {
    for (const SourceLabel& l : labels)
      if (l.source == n) return l.name;
    return irq::kSourceNames[n];
  }
  // The asset of that file name; a name not in the list does not compile where constant.
  constexpr const Asset& asset(std::string_view file) const {
    for (const Asset& a : assets)
      if (file == a.file) return a;
    throw "no asset of that name";
  }
};

// The Samsung S3CEV40: 8 MB of SDRAM in bank 6, the 7-segment latch on
// nGCS1, the keypad on nGCS3; its monitor's stacks and vector table at the
// top of SDRAM; the watch's wallpaper and sounds above the program.
inline constexpr SourceLabel kS3cev40Labels[] = {
    {irq::kEint0, "USB"},      {irq::kEint1, "KEYPAD"}, {irq::kEint2, "TS"},
    {irq::kEint3, "ETHERNET"}, {irq::kEint4567, "PB"},
};
inline constexpr Asset kS3cev40Assets[] = {
    {"tiempo.bmp", 0x0c210000},
    {"cuentaAtras.raw", 0x0c350000},
    {"audioEmpezar.raw", 0x0c420000},
};
inline constexpr BoardDescription kS3cev40{
    .name = "S3CEV40",
    .sdram = {0x0c000000, 8u << 20},
    .sfr = {0x01c00000, 0x00400000},
    .segs = {0x02140000, 0x1000},
    .keypad = {0x06000000, 0x1000},
    .vector_table = 0x0c7fff00,
    .stacks = {.usr = 0x0c7ff000,
               .svc = 0x0c7ff100,
               .und = 0x0c7ff200,
               .abt = 0x0c7ff300,
               .irq = 0x0c7ff400,
               .fiq = 0x0c7ff500},
    .labels = kS3cev40Labels,
    .assets = kS3cev40Assets,
};

}  // namespace sim
