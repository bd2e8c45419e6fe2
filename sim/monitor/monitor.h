#pragma once
// The board monitor, the program in the board's flash that the firmware
// relies on: it loads the image into SDRAM, gives each processor mode its
// stack, enters `main`, and dispatches every exception and interrupt through
// the vector table that the firmware fills in SDRAM.
#include <cstdint>
#include <optional>
#include <string>

#include "board/s3cev40.h"
#include "monitor/elf_image.h"

namespace sim {

// Where the vector table and the stacks are comes from the board's description.
class Monitor {
 public:
  explicit Monitor(Board& board);

  // Copies the segments into SDRAM and zero-fills what the file does not hold.
  void load(const ElfImage& image);
  // Stacks for every mode, then `main` entered in `mode` with interrupts off at the core.
  void enter(std::uint32_t main_address, Mode mode);

  // The handler address for an exception, or nullopt (and the board halted)
  // when its slot holds nothing runnable.
  std::optional<std::uint32_t> vector(Exception e);

  // "pISR_TIMER2" for the slot of TIMER2, "?" for an address of no slot.
  std::string slot_name(std::uint32_t slot_address) const;

 private:
  Board& board_;
};

}  // namespace sim
