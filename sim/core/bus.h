#pragma once
// The memory-mapped register space: dispatches each access to the model that
// owns the address, and traces accesses by register name when asked.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/device.h"

namespace sim {

class Bus {
 public:
  explicit Bus(Diagnostics& diag) : diag_(diag) {}

  void attach(Device& d);
  Device* find(std::uint32_t addr) const;
  const std::vector<Device*>& devices() const { return devices_; }

  // Guest accesses; false when no model owns the address.
  bool read(std::uint32_t addr, unsigned width, std::uint32_t& value);
  bool write(std::uint32_t addr, std::uint32_t value, unsigned width);

  // A read without effect, for the wait analyser (see Device::peek_for_wait).
  bool peek_for_wait(std::uint32_t addr, unsigned width, std::uint32_t& value, Time& holds,
                     std::uint32_t& moving) const {
    const Device* d = find(addr);
    return d && d->peek_for_wait(addr - d->base(), width, value, holds, moving);
  }

  // Every access, formatted "time pc R/W device.REG value", goes to `sink`.
  void set_trace(std::function<void(const std::string&)> sink) { trace_ = std::move(sink); }
  // Each traced line then ends with the value by its fields ("  [ENVID CLKVAL=0x1c]").
  void set_trace_fields(bool on) { trace_fields_ = on; }

 private:
  void trace(char dir, std::uint32_t addr, const Device& d, std::uint32_t value, unsigned width);

  Diagnostics& diag_;
  std::vector<Device*> devices_;  // sorted by base
  std::function<void(const std::string&)> trace_;
  bool trace_fields_ = false;
};

}  // namespace sim
