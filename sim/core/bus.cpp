#include "core/bus.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace sim {

namespace {
// What Device::describe makes of a traced value, after the line.
std::string fields_suffix(const Device& d, std::uint32_t offset, std::uint32_t value, unsigned width) {
  std::string fields = d.describe(offset, value, width);
  return fields.empty() ? "" : "  [" + fields + "]";
}
}  // namespace

void Bus::attach(Device& d) {
  for (Device* o : devices_)
    if (d.base() < o->base() + o->size() && o->base() < d.base() + d.size())
      throw std::logic_error("bus: " + d.name() + " overlaps " + o->name());
  devices_.insert(std::upper_bound(devices_.begin(), devices_.end(), &d,
                                   [](const Device* a, const Device* b) { return a->base() < b->base(); }),
                  &d);
}

Device* Bus::find(std::uint32_t addr) const {
  auto it = std::upper_bound(devices_.begin(), devices_.end(), addr,
                             [](std::uint32_t a, const Device* d) { return a < d->base(); });
  if (it == devices_.begin()) return nullptr;
  Device* d = *--it;
  return addr - d->base() < d->size() ? d : nullptr;
}

bool Bus::read(std::uint32_t addr, unsigned width, std::uint32_t& value) {
  Device* d = find(addr);
  if (!d) return false;
  value = d->read(addr - d->base(), width);
  if (trace_) trace('R', addr, *d, value, width);
  return true;
}

bool Bus::write(std::uint32_t addr, std::uint32_t value, unsigned width) {
  Device* d = find(addr);
  if (!d) return false;
  if (trace_) trace('W', addr, *d, value, width);
  d->write(addr - d->base(), value, width);
  return true;
}

void Bus::trace(char dir, std::uint32_t addr, const Device& d, std::uint32_t value, unsigned width) {
  const char* reg = d.register_name(addr - d.base());
  char line[160];
  std::snprintf(line, sizeof line, "%.9fs pc=0x%08x %c%u %s.%s = 0x%x", to_seconds(diag_.now()), diag_.pc(), dir,
                width * 8, d.name().c_str(), reg ? reg : hex(addr).c_str(), value);
  std::string text = line;
  if (trace_fields_) text += fields_suffix(d, addr - d.base(), value, width);
  trace_(text);
}

}  // namespace sim
