#include "cpu/locator.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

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

// What the load or store `w` does at each execution.
void Locator::describe(std::uint32_t w, arm::Kind kind, Op& op) {
  op.load = kind == arm::Kind::Swap || arm::is_load(w);
  op.swap = kind == arm::Kind::Swap;
  op.block = kind == arm::Kind::Block;
  op.accesses = 1;
  switch (kind) {
    case arm::Kind::Block:
      op.width = 4;
      op.accesses = static_cast<std::uint8_t>(std::max(1, __builtin_popcount(arm::bits(w, 15, 0))));
      break;
    case arm::Kind::Swap:
      op.width = arm::bit(w, 22) ? 1 : 4;
      op.accesses = 2;
      break;
    case arm::Kind::HalfTransfer: op.width = arm::bits(w, 6, 5) == 2 ? 1 : 2; break;
    default: op.width = arm::bit(w, 22) ? 1 : 4; break;
  }
}

const Locator::Block& Locator::decoded(std::uint32_t pc, std::uint32_t length) {
  const std::uint32_t* code = fetch_(pc, length);
  auto it = blocks_.find(pc);
  if (it != blocks_.end() && code && it->second.words.size() == length &&
      std::memcmp(it->second.words.data(), code, 4 * length) == 0)
    return it->second;
  Block& b = blocks_[pc];
  b.words.assign(code, code ? code + length : code);
  b.memory.clear();
  for (std::size_t i = 0; i < b.words.size(); ++i) {
    arm::Kind kind = arm::classify(b.words[i]);
    if (!arm::touches_memory(kind)) continue;
    Op op{};
    op.index = static_cast<std::uint16_t>(i);
    describe(b.words[i], kind, op);
    op.fixed = fixed_address(b.words[i], pc + 4 * static_cast<std::uint32_t>(i));
    b.memory.push_back(op);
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
  const Op* ops[16];
  for (const Op& op : b.memory) {
    int idx = op.index;
    if (idx < last_) continue;
    unsigned sub = idx == last_ ? sub_ : 0;
    if (sub >= op.accesses || !compatible(op, sub, width, store)) continue;
    if (op.fixed && addr != kUnknown && *op.fixed != addr) continue;  // a literal elsewhere
    if (n < 16) {
      candidates[n] = idx;
      subs[n] = sub;
      ops[n] = &op;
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
      std::uint32_t at = ops[k]->block ? a.address + 4 * subs[k] : a.address;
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
