#pragma once
// Which register accesses --trace-mmio=FILTER prints. FILTER is a list of
// terms separated by commas; an access is printed when any term matches:
//   uart0            a block, by the name its model has (the older short names
//                    timers, ports, lcd, syscfg, sbus, memctl are taken too)
//   UTXH, intc.INTMSK a register, alone or with its block (case ignored)
//   0x01d00000-0x01d0002f, 0x01e00024   an address range (both ends in it), or one address
// A line ends with the value by its register's declared fields (Bus::describe_fields).
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/bus.h"
#include "core/device.h"

namespace sim::host {

class MmioFilter {
 public:
  // Throws std::invalid_argument for a malformed term.
  explicit MmioFilter(const std::string& text);
  // `block` is the model's name (or a RAM region's); `reg` nullptr for RAM.
  bool matches(std::uint32_t addr, const std::string& block, const char* reg) const;

  // The blocks a bus has (models and RAM regions), each with its registers.
  using Names = std::map<std::string, std::vector<std::string>>;
  static Names names_on(const Bus& bus);
  // Throws std::invalid_argument naming the terms that select nothing there,
  // with every block and register that could be named.
  void check(const Names& known) const;

 private:
  struct Term {
    std::string text;        // as written
    std::string block, reg;  // lower case; empty: any
    bool either = false;     // a lone name: the block's or the register's
    bool range = false;
    std::uint32_t first = 0, last = 0;
  };
  std::vector<Term> terms_;
};

}  // namespace sim::host
