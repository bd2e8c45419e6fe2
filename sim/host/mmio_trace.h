#pragma once
// Which register accesses --trace-mmio=FILTER prints. FILTER is a list of
// terms separated by commas; an access is printed when any term matches:
//   uart0            a block, by the name its model has
//   UTXH, intc.INTMSK a register, alone or with its block (case ignored)
//   0x01d00000-0x01d0002f, 0x01e00024   an address range (both ends in it), or one address
// Register fields are not named yet: the place for them is describe_fields.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/device.h"

namespace sim::host {

class MmioFilter {
 public:
  // Throws std::invalid_argument for a malformed term.
  explicit MmioFilter(const std::string& text);
  bool matches(std::uint32_t addr, const Device& d, const char* reg) const;

 private:
  struct Term {
    std::string block, reg;  // lower case; empty: any
    bool range = false;
    std::uint32_t first = 0, last = 0;
  };
  std::vector<Term> terms_;
};

// What follows the value in a trace line for the register's fields, as
// " {NAME=value ...}"; empty until the models declare their fields.
std::string describe_fields(const Device& d, std::uint32_t offset, std::uint32_t value);

}  // namespace sim::host
