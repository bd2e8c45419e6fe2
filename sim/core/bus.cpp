/*
 * Routes accesses by address to a device model or to host-backed RAM. Devices sit in a list sorted
 * by base, which attach maintains and find searches by bisection; RAM regions are scanned in turn.
 * Reads, writes and peeks try the devices first, then RAM, and fail when neither covers the
 * address. When a trace sink is set, reads, writes and fetches are also formatted as one line
 * each, after the optional selector has accepted them.
 */
#include "core/bus.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace sim {

// What Device::describe makes of a traced value, after the line.
std::string Bus::describe_fields(const Device& d, std::uint32_t offset, std::uint32_t value, unsigned width) {
  std::string fields = d.describe(offset, value, width);
  if (fields.empty()) return fields;
  std::string suffix = "  [";
  return suffix.append(fields).append("]");
}

// Regions are half-open, so neighbours may touch: 0x100 size 0x10 and 0x110 size 0x10 pass, while
// a base of 0x10f would throw. Both lists are checked, since a device may not cover RAM either. It
// runs before anything is inserted, so a throw leaves the map as it was.
void Bus::check_free(std::uint32_t base, std::uint32_t size, const std::string& name) const {
  auto overlaps = [&](std::uint32_t b, std::uint32_t s) { return base < b + s && b < base + size; };
  for (const Device* o : devices_)
    if (overlaps(o->base(), o->size())) throw std::logic_error("bus: " + name + " overlaps " + o->name());
  for (const Ram& r : rams_)
    if (overlaps(r.base, r.size)) throw std::logic_error("bus: " + name + " overlaps " + r.name);
}

void Bus::attach(Device& d) {
  check_free(d.base(), d.size(), d.name());
  // Inserting at the upper bound keeps the list ordered by base, which the bisection in find
  // relies on.
  devices_.insert(std::upper_bound(devices_.begin(), devices_.end(), &d,
                                   [](const Device* a, const Device* b) { return a->base() < b->base(); }),
                  &d);
}

const Bus::Ram& Bus::attach(Ram ram) {
  check_free(ram.base, ram.size, ram.name);
  rams_.push_back(std::move(ram));
  return rams_.back();
}

// The upper bound is the first device whose base lies above addr, so the one before it is the only
// candidate. With bases 0x100 and 0x200, address 0x180 steps back to 0x100, and the size check
// then decides whether it is inside or in a gap.
Device* Bus::find(std::uint32_t addr) const {
  auto it = std::upper_bound(devices_.begin(), devices_.end(), addr,
                             [](std::uint32_t a, const Device* d) { return a < d->base(); });
  if (it == devices_.begin()) return nullptr;
  Device* d = *--it;
  return addr - d->base() < d->size() ? d : nullptr;
}

// The whole range must fit in one region; an access running from one RAM into the next finds
// nothing.
const Bus::Ram* Bus::ram_at(std::uint32_t addr, std::uint32_t len) const {
  for (const Ram& r : rams_)
    if (r.holds(addr, len)) return &r;
  return nullptr;
}

std::uint8_t* Bus::ram(std::uint32_t addr, std::uint32_t len) const {
  const Ram* r = ram_at(addr, len);
  return r ? r->at(addr, len) : nullptr;
}

bool Bus::read(std::uint32_t addr, unsigned width, std::uint32_t& value, const char* master) {
  if (Device* d = find(addr)) {
    // The device read comes before the trace because the line shows the value it returned. A read
    // may have side effects, so it is made exactly once.
    value = d->read(addr - d->base(), width);
    if (trace_) trace('R', addr, *d, value, width, master);
    return true;
  }
  const Ram* r = ram_at(addr, width);
  if (!r) return false;
  const std::uint8_t* p = r->data + (addr - r->base);
  value = 0;
  // RAM is assembled little-endian whatever the host's byte order: bytes 78 56 read with width 2
  // give 0x5678.
  for (unsigned i = 0; i < width; ++i) value |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  if (trace_) trace_ram('R', addr, *r, value, width, master);
  return true;
}

bool Bus::write(std::uint32_t addr, std::uint32_t value, unsigned width, const char* master) {
  if (Device* d = find(addr)) {
    // Traced before the device acts, so the line precedes any report or further access that the
    // write sets off.
    if (trace_) trace('W', addr, *d, value, width, master);
    d->write(addr - d->base(), value, width);
    return true;
  }
  const Ram* r = ram_at(addr, width);
  if (!r) return false;
  if (trace_) trace_ram('W', addr, *r, value, width, master);
  std::uint8_t* p = r->data + (addr - r->base);
  for (unsigned i = 0; i < width; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
  // Called once the bytes are stored, so the listener sees the new contents. CPU writes pass a
  // null master and are not announced, nor are writes to devices.
  if (master && master_writes_) master_writes_(addr, width);
  return true;
}

std::optional<Device::Peek> Bus::peek(std::uint32_t addr, unsigned width) const {
  if (const Device* d = find(addr)) return d->peek(addr - d->base(), width);
  const Ram* r = ram_at(addr, width);
  // An empty result means nothing answers here; for a device it can also mean that the register
  // cannot be read without an effect.
  if (!r) return std::nullopt;
  Device::Peek p;
  const std::uint8_t* b = r->data + (addr - r->base);
  for (unsigned i = 0; i < width; ++i) p.value |= static_cast<std::uint32_t>(b[i]) << (8 * i);
  return p;
}

const std::uint8_t* Bus::fetch(const char* master, std::uint32_t addr, std::uint32_t len) {
  const Ram* r = ram_at(addr, len);
  if (!r) return nullptr;
  // Tracing never affects the result: a fetch the selector refuses still returns its host pointer.
  if (trace_ && (!select_ || select_(addr, r->name, nullptr))) {
    char line[160];
    std::snprintf(line, sizeof line, "%.9fs %s R[%u] %s.0x%x", to_seconds(diag_.now()), who(master).c_str(), len,
                  r->name.c_str(), addr);
    trace_(line);
  }
  return r->at(addr, len);
}

std::string Bus::who(const char* master) const {
  if (master) return master;
  char pc[16];
  std::snprintf(pc, sizeof pc, "pc=0x%08x", diag_.pc());
  return pc;
}

// Applies the same selector arguments as the trace functions, so the answer matches what an access
// there would do. An unmapped address gives false under a selector but true without one.
bool Bus::traces(std::uint32_t addr) const {
  if (!trace_) return false;
  if (!select_) return true;
  if (const Device* d = find(addr)) return select_(addr, d->name(), d->register_name(addr - d->base()));
  const Ram* r = ram_at(addr, 1);
  return r && select_(addr, r->name, nullptr);
}

void Bus::trace(char dir, std::uint32_t addr, const Device& d, std::uint32_t value, unsigned width,
                const char* master) {
  const char* reg = d.register_name(addr - d.base());
  if (select_ && !select_(addr, d.name(), reg)) return;
  char line[160];
  // A register without a name is shown by its full address. snprintf cuts the line at 159
  // characters; the field description is appended to a string afterwards and so is not cut.
  std::snprintf(line, sizeof line, "%.9fs %s %c%u %s.%s = 0x%x", to_seconds(diag_.now()), who(master).c_str(), dir,
                width * 8, d.name().c_str(), reg ? reg : hex(addr).c_str(), value);
  std::string text = line;
  if (describe_) text += describe_(d, addr - d.base(), value, width);
  trace_(text);
}

void Bus::trace_ram(char dir, std::uint32_t addr, const Ram& r, std::uint32_t value, unsigned width,
                    const char* master) {
  if (select_ && !select_(addr, r.name, nullptr)) return;
  char line[160];
  std::snprintf(line, sizeof line, "%.9fs %s %c%u %s.0x%x = 0x%x", to_seconds(diag_.now()), who(master).c_str(), dir,
                width * 8, r.name.c_str(), addr, value);
  trace_(line);
}

}  // namespace sim
