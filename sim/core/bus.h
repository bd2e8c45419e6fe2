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

  // Every access, formatted "time pc R/W device.REG value", goes to `sink`;
  // with `select`, only those it accepts. `describe` may add to the line
  // (the register's fields).
  using TraceSelect = std::function<bool(std::uint32_t addr, const Device& d, const char* reg)>;
  using TraceDescribe = std::function<std::string(const Device& d, std::uint32_t offset, std::uint32_t value)>;
  void set_trace(std::function<void(const std::string&)> sink, TraceSelect select = {}, TraceDescribe describe = {}) {
    trace_ = std::move(sink);
    select_ = std::move(select);
    describe_ = std::move(describe);
  }

 private:
  void trace(char dir, std::uint32_t addr, const Device& d, std::uint32_t value, unsigned width);

  Diagnostics& diag_;
  std::vector<Device*> devices_;  // sorted by base
  std::function<void(const std::string&)> trace_;
  TraceSelect select_;
  TraceDescribe describe_;
};

}  // namespace sim
