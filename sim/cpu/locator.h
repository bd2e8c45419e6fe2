#pragma once
// Places a memory access at the instruction that made it. The engine runs
// translated blocks and only knows where the running block starts; an access
// reaching the host (a register, or an address nothing answers) is matched
// against the block's loads and stores, in program order after the access
// placed before it in the same pass through the block, by what it does
// (read or write, width) and, when several could, by the address each
// computes from the registers, which are exact at that point.
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "cpu/arm.h"

namespace sim {

class Locator {
 public:
  // Instruction words of guest memory; nullptr outside it.
  using Fetch = std::function<const std::uint32_t*(std::uint32_t addr, std::uint32_t words)>;
  explicit Locator(Fetch fetch) : fetch_(std::move(fetch)) {}

  // A new pass through the block at `pc` of `length` instructions; `pass`
  // is unique per pass (the instruction count at its start).
  void enter(std::uint32_t pc, std::uint32_t length, std::uint64_t pass) {
    if (pass != pass_) {
      pass_ = pass;
      block_ = pc;
      length_ = length;
      last_ = -1;
      sub_ = 0;
      current_ = nullptr;
    }
  }

  // Index in the block of the instruction that makes the access; `addr` is
  // the address reached, or nullopt-like kUnknown when only its failure is
  // known (then `unmapped` tells which addresses fail).
  static constexpr std::uint32_t kUnknown = ~0u;
  std::uint32_t place(std::uint32_t addr, unsigned width, bool store, const arm::RegisterFile& rf,
                      const std::function<bool(std::uint32_t)>& unmapped = {});

  // Blocks whose code changed must be decoded again.
  void forget() {
    blocks_.clear();
    current_ = nullptr;
  }

 private:
  // A load or store of the block, decoded once.
  struct Op {
    std::uint16_t index;  // in the block
    std::uint8_t width;   // bytes of each access
    std::uint8_t accesses;  // made by one execution
    bool load;            // a read (a swap reads, then writes)
    bool swap, block;
    std::optional<std::uint32_t> fixed;  // its one address, when the code alone tells it
  };
  struct Block {
    std::vector<std::uint32_t> words;
    std::vector<Op> memory;  // in program order
  };
  const Block& decoded(std::uint32_t pc, std::uint32_t length);
  static void describe(std::uint32_t w, arm::Kind kind, Op& op);
  // Whether access number `sub` of `op` can be a `width`-byte read or write.
  static bool compatible(const Op& op, unsigned sub, unsigned width, bool store) {
    if (width != op.width) return false;
    return op.swap ? (sub == 1) == store : op.load != store;
  }

  Fetch fetch_;
  std::unordered_map<std::uint32_t, Block> blocks_;
  std::uint64_t pass_ = ~0ull;
  std::uint32_t block_ = 0, length_ = 0;
  int last_ = -1;      // instruction of the access placed last in this pass
  unsigned sub_ = 0;   // accesses it has made so far
  const Block* current_ = nullptr;  // the block of this pass, once decoded
};

}  // namespace sim
