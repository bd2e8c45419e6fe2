/*
 * Implements the register table behind each memory-mapped model. The constructor sizes a word
 * index, define fills it, and find uses it to turn any byte offset into a register. Bus reads and
 * writes first check the clock gate, then call sync, then apply the register's masks and
 * callbacks, reporting accesses that do not fit. Peeks follow the same route but refuse whenever a
 * read could have an effect.
 */
#include "core/device.h"

#include <cstdio>
#include <stdexcept>

namespace sim {

std::string hex(std::uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%x", v);
  return b;
}

// The index has one slot per 32-bit word, rounded up so that a size of 6 gets two slots; -1 marks
// a word without a register.
Device::Device(Context& ctx, std::string name, std::uint32_t base, std::uint32_t size)
    : ctx_(ctx), name_(std::move(name)), base_(base), size_(size), index_((size + 3) / 4, -1) {}

std::vector<Device::Register> Device::repeat(int count, std::uint32_t stride,
                                             const std::function<std::vector<Register>(int n)>& block) {
  std::vector<Register> out;
  for (int n = 0; n < count; ++n)
    for (Register& r : block(n)) {
      // Copy 0 keeps its offsets. With stride 0x10, a register "X#" declared at 4 becomes "X2" at
      // 0x24 in copy 2.
      r.offset += stride * static_cast<std::uint32_t>(n);
      for (std::size_t at; (at = r.name.find('#')) != std::string::npos;) r.name.replace(at, 1, std::to_string(n));
      out.push_back(std::move(r));
    }
  return out;
}

void Device::define(std::vector<Register> regs) {
  regs_ = std::move(regs);
  for (std::size_t i = 0; i < regs_.size(); ++i) {
    Register& r = regs_[i];
    // Without an explicit mask, only bits named by a field are stored, or the whole word when no
    // fields are given.
    if (!r.writable) {
      r.writable = r.fields.empty() ? kWholeWord : 0;
      for (const Field& f : r.fields) *r.writable |= f;
    }
    r.value = r.reset;
    // at() throws std::out_of_range for a register placed beyond the device's size. Should two
    // registers share a word, the later one takes the slot.
    index_.at(regs_[i].offset / 4) = static_cast<int>(i);
  }
}

// All four byte offsets of a word lead to the same register; callers work out the byte lane from
// the low two bits themselves.
const Device::Register* Device::find(std::uint32_t offset) const {
  std::uint32_t w = offset / 4;
  if (w >= index_.size() || index_[w] < 0) return nullptr;
  return &regs_[static_cast<std::size_t>(index_[w])];
}

Device::Register* Device::find(std::uint32_t offset) {
  return const_cast<Register*>(static_cast<const Device*>(this)->find(offset));
}

// The offset must belong to a register in the table, because the result of find is dereferenced
// unchecked.
std::uint32_t& Device::latch(std::uint32_t offset) { return find(offset)->value; }
std::uint32_t Device::latch(std::uint32_t offset) const { return find(offset)->value; }

const char* Device::register_name(std::uint32_t offset) const {
  const Register* r = find(offset);
  return r ? r->name.c_str() : nullptr;
}

std::string Device::describe(std::uint32_t offset, std::uint32_t value, unsigned width) const {
  const Register* r = find(offset);
  if (!r || r->fields.empty()) return "";
  // The value is moved to its place in the word so that the fields' positions apply: a byte 0x12
  // at offset 1 becomes 0x1200 with lanes 0xff00. Fields outside those lanes are skipped.
  unsigned shift = (offset & 3) * 8;
  std::uint32_t lanes = width == 4 ? ~0u : (width == 1 ? 0xffu : 0xffffu) << shift;
  std::uint32_t v = (width == 4 ? value : value << shift) & lanes, named = 0;
  std::string out;
  auto add = [&out](const std::string& t) { out += (out.empty() ? "" : " ") + t; };
  for (const Field& f : r->fields) {
    named |= f.mask();
    if (!(f.mask() & lanes) || !f.test(v)) continue;
    std::uint32_t x = f.get(v);
    add(f.width == 1 ? std::string(f.name) : std::string(f.name) + "=" + (x < 10 ? std::to_string(x) : hex(x)));
  }
  if (v & ~named) add("?=" + hex(v & ~named));
  return out;
}

// Latches are passed in table order without names, so restoring needs the same table as saving.
void Device::snapshot(StateIo& io) {
  for (Register& r : regs_) io(r.value);
  io(gated_reported_);
  state(io);
}

std::uint32_t Device::offset_of(std::string_view reg) const {
  for (const auto& r : regs_)
    if (r.name == reg) return r.offset;
  throw std::out_of_range(name_ + " has no register " + std::string(reg));
}

std::uint32_t Device::peek(std::string_view reg) const {
  std::optional<Peek> p = peek(offset_of(reg), 4);
  if (!p) throw std::logic_error(name_ + "." + std::string(reg) + " cannot be read without an effect now");
  return p->value;
}

std::optional<Device::Peek> Device::peek(std::uint32_t offset, unsigned width) const {
  if (gate_ && !gate_->level()) return std::nullopt;
  const_cast<Device*>(this)->sync();  // what sync does would happen at the next access anyway
  const Register* r = find(offset);
  if (!r || r->access == WO || ((offset & 3) && width == 4)) return std::nullopt;
  Peek p;
  std::uint32_t v = r->value;
  if (r->read) {
    // A read function without holds may have side effects, so the peek is refused rather than risk
    // running it.
    if (!r->holds) return std::nullopt;
    p.holds = r->holds();
    p.moving = p.holds == kNever ? 0 : r->moving;
    v = r->read();
  }
  unsigned shift = (offset & 3) * 8;
  std::uint32_t mask = width == 4 ? ~0u : (width == 1 ? 0xffu : 0xffffu);
  p.value = (v >> shift) & mask;
  // The mask of changing bits gets the same shift as the value, so both describe the bytes asked
  // for.
  p.moving = (p.moving >> shift) & mask;
  return p;
}

// Reports once per run of dropped accesses. The flag is cleared by an access made while the clock
// is on, not by the gate rising, so a gate that goes on and off again untouched gives no second
// report.
bool Device::clock_off() {
  if (!gate_ || gate_->level()) {
    gated_reported_ = false;
    return false;
  }
  if (!gated_reported_) guest_error("access while its clock is off in CLKCON: dropped");
  gated_reported_ = true;
  return true;
}

std::uint32_t Device::read(std::uint32_t offset, unsigned width) {
  if (clock_off()) return 0;
  sync();
  Register* r = find(offset);
  if (!r) {
    guest_error("read of unknown offset " + hex(offset));
    return 0;
  }
  // Reported but not refused: the read still returns the latch or the read function's value.
  if (r->access == WO) guest_error("read of write-only " + r->name);
  std::uint32_t v = r->read ? r->read() : r->value;
  unsigned shift = (offset & 3) * 8;
  if (width == 4) return v;
  return (v >> shift) & (width == 1 ? 0xffu : 0xffffu);
}

void Device::write(std::uint32_t offset, std::uint32_t value, unsigned width) {
  if (clock_off()) return;
  sync();
  Register* r = find(offset);
  if (!r) {
    guest_error("write of unknown offset " + hex(offset) + " value " + hex(value));
    return;
  }
  if (r->access == RO) {
    guest_error("write to read-only " + r->name + " ignored (" + hex(value) + ")");
    return;
  }
  if (offset & 3) {
    guest_error("unaligned " + std::to_string(width) + "-byte write to " + r->name + " ignored");
    return;
  }
  std::uint32_t kept = r->w1c | r->read_only;
  // Three parts make the new latch: read-only bits stay, write-one-to-clear bits survive where a 0
  // was written, and other writable bits take the value. With w1c 0x7 and latch 0x6, writing 0x2
  // leaves 0x4.
  r->value = (r->value & r->read_only) | (r->value & r->w1c & ~value) | (value & *r->writable & ~kept);
  // The callback gets the raw written value, including bits the latch dropped, so it can see which
  // w1c bits were written as 1.
  if (r->write) r->write(value);
}

}  // namespace sim
