#include "cpu/locator.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

// Accesses one execution of the instruction makes, in order.
unsigned accesses(std::uint32_t w) {
  switch (arm::classify(w)) {
    case arm::Kind::Block: return std::max(1u, static_cast<unsigned>(__builtin_popcount(arm::bits(w, 15, 0))));
    case arm::Kind::Swap: return 2;
    default: return 1;
  }
}

// Whether access number `sub` of the instruction can be a `width`-byte read or write.
bool compatible(std::uint32_t w, unsigned sub, unsigned width, bool store) {
  switch (arm::classify(w)) {
    case arm::Kind::Transfer: return arm::is_load(w) != store && width == (arm::bit(w, 22) ? 1u : 4u);
    case arm::Kind::HalfTransfer: return arm::is_load(w) != store && width == (arm::bits(w, 6, 5) == 2 ? 1u : 2u);
    case arm::Kind::Block: return arm::is_load(w) != store && width == 4;
    case arm::Kind::Swap: return (sub == 1) == store && width == (arm::bit(w, 22) ? 1u : 4u);
    default: return false;
  }
}

// A literal load (PC-relative, immediate offset, no writeback) reaches one
// address, known from the code alone.
std::optional<std::uint32_t> fixed_address(std::uint32_t w, std::uint32_t pc) {
  if (arm::classify(w) != arm::Kind::Transfer || arm::bits(w, 19, 16) != arm::kPc || arm::bit(w, 25) ||
      !arm::bit(w, 24) || arm::bit(w, 21))
    return std::nullopt;
  std::uint32_t off = arm::bits(w, 11, 0);
  return arm::bit(w, 23) ? pc + 8 + off : pc + 8 - off;
}

}  // namespace

const Locator::Block& Locator::decoded(std::uint32_t pc, std::uint32_t length) {
  const std::uint32_t* code = fetch_(pc, length);
  auto it = blocks_.find(pc);
  if (it != blocks_.end() && code && it->second.words.size() == length &&
      std::memcmp(it->second.words.data(), code, 4 * length) == 0)
    return it->second;
  Block& b = blocks_[pc];
  b.words.assign(code, code ? code + length : code);
  b.memory.clear();
  b.fixed.clear();
  for (std::size_t i = 0; i < b.words.size(); ++i)
    if (arm::touches_memory(arm::classify(b.words[i]))) {
      b.memory.push_back(static_cast<std::uint16_t>(i));
      b.fixed.push_back(fixed_address(b.words[i], pc + 4 * static_cast<std::uint32_t>(i)));
    }
  return b;
}

std::uint32_t Locator::place(std::uint32_t addr, unsigned width, bool store, const arm::RegisterFile& rf,
                             const std::function<bool(std::uint32_t)>& unmapped) {
  // The code cannot change within a pass: it is looked up once a pass.
  if (!current_) current_ = &decoded(block_, length_);
  const Block& b = *current_;
  // Loads and stores at or after the last placed one that could make this access.
  int candidates[16];
  unsigned subs[16];
  int n = 0;
  for (std::size_t m = 0; m < b.memory.size(); ++m) {
    int idx = b.memory[m];
    if (idx < last_) continue;
    std::uint32_t w = b.words[static_cast<std::size_t>(idx)];
    unsigned sub = idx == last_ ? sub_ : 0;
    if (sub >= accesses(w) || !compatible(w, sub, width, store)) continue;
    if (b.fixed[m] && addr != kUnknown && *b.fixed[m] != addr) continue;  // a literal elsewhere
    if (n < 16) {
      candidates[n] = idx;
      subs[n] = sub;
      ++n;
    }
  }
  int chosen = -1;
  if (n == 1 && addr != kUnknown) {
    chosen = candidates[0];
  } else {
    for (int k = 0; k < n && chosen < 0; ++k) {
      std::uint32_t w = b.words[static_cast<std::size_t>(candidates[k])];
      std::uint32_t pc = block_ + 4 * static_cast<std::uint32_t>(candidates[k]);
      if (!arm::condition_passes(arm::bits(w, 31, 28), rf.cpsr())) continue;
      arm::Access a = arm::access_of(w, pc, rf);
      std::uint32_t at = arm::classify(w) == arm::Kind::Block ? a.address + 4 * subs[k] : a.address;
      bool match = addr == kUnknown ? (unmapped && unmapped(at)) : at == addr;
      if (match) chosen = candidates[k];
    }
    if (chosen < 0) {
      chosen = n > 0 ? candidates[0] : (last_ >= 0 ? last_ : 0);
    }
  }
  if (chosen == last_) {
    ++sub_;
  } else {
    last_ = chosen;
    sub_ = 1;
  }
  return static_cast<std::uint32_t>(chosen);
}

}  // namespace sim
