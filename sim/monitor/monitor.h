#pragma once
// The board monitor, the program in the board's flash that the firmware
// relies on: it loads the image into SDRAM, gives each processor mode its
// stack, enters `main`, and dispatches every exception and interrupt through
// the vector table that the firmware fills in SDRAM.
#include <cstdint>
#include <optional>

#include "board/s3cev40.h"
#include "monitor/elf_image.h"

namespace sim {

class Monitor {
 public:
  static constexpr std::uint32_t kVectorTable = 0x0c7fff00;
  static constexpr std::uint32_t kIrqSlots = kVectorTable + 0x20;  // slot of source n: + 4n
  static constexpr std::uint32_t kImageBase = 0x0c100000;

  // Stack tops the monitor gives each mode.
  static constexpr std::uint32_t kUsrStack = 0x0c7ff000, kSvcStack = 0x0c7ff100, kUndStack = 0x0c7ff200,
                                 kAbtStack = 0x0c7ff300, kIrqStack = 0x0c7ff400, kFiqStack = 0x0c7ff500;

  explicit Monitor(Board& board);

  // Copies the segments into SDRAM and zero-fills what the file does not hold.
  void load(const ElfImage& image);
  // Stacks for every mode, then `main` entered in `mode` with interrupts off at the core.
  void enter(std::uint32_t main_address, Mode mode);

  // The handler address for an exception, or nullopt (and the board halted)
  // when its slot holds nothing runnable.
  std::optional<std::uint32_t> vector(Exception e);

  static const char* slot_name(std::uint32_t slot_address);

 private:
  Board& board_;
};

}  // namespace sim
