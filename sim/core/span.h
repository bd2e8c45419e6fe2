#pragma once
// A window of the address space, where a memory or a device answers.
#include <cstdint>

namespace sim {

struct Span {
  std::uint32_t base, size;
  // Whether [addr, addr + len) lies inside, tested so that no sum can wrap.
  constexpr bool holds(std::uint32_t addr, std::uint32_t len = 1) const {
    return addr >= base && len <= size && addr - base <= size - len;
  }
};

}  // namespace sim
