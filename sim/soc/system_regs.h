#pragma once
// Register blocks that only hold what the firmware writes: system and cache
// configuration, system bus priorities and the memory controller. None has a
// timing effect here (no cache, no bus arbitration, SDRAM always works).
#include <cstdint>

#include "core/device.h"

namespace sim::soc {

// A block whose register table is all of its state.
class HoldingRegisters : public Device {
 protected:
  using Device::Device;

 private:
  void state(StateIo&) override {}
};

// SYSCFG, NCACHBE0, NCACHBE1.
class SystemRegs : public HoldingRegisters {
 public:
  static constexpr std::uint32_t kBase = 0x01c00000;
  explicit SystemRegs(Context& ctx);
};

// SBUSCON: bus-master priorities.
class SystemBus : public HoldingRegisters {
 public:
  static constexpr std::uint32_t kBase = 0x01c40000;
  explicit SystemBus(Context& ctx);
};

// BWSCON, BANKCON0..7, REFRESH, BANKSIZE, MRSRB6, MRSRB7.
class MemoryController : public HoldingRegisters {
 public:
  static constexpr std::uint32_t kBase = 0x01c80000;
  // BWSCON fields the endian and bank 0 width pins set.
  static constexpr Field kEndian{"ENDIAN", 0}, kBank0Width{"DW0", 1, 2};
  static constexpr std::uint32_t kPinBits = bits({kEndian, kBank0Width});
  explicit MemoryController(Context& ctx);
};

}  // namespace sim::soc
