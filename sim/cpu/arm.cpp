/*
 * Decodes ARMv4 words and works out from given register values what an instruction would do,
 * without executing it. classify picks the kind from fixed bit fields, and access_of builds on it
 * to describe a load, store or swap. shifter_operand and alu work as a pair: the shifter's value
 * goes in as b and its carry as shifter_carry. Nothing here keeps state; flags and registers come
 * in as arguments.
 */
#include "cpu/arm.h"

namespace sim::arm {

namespace {

std::uint32_t ror(std::uint32_t v, unsigned n) {
  n &= 31;
  // A zero rotation is returned as is, because shifting a 32-bit value left by 32 is undefined in
  // C++.
  return n ? (v >> n) | (v << (32 - n)) : v;
}

std::uint16_t mask_of(int reg) { return static_cast<std::uint16_t>(1u << reg); }

}  // namespace

bool condition_passes(unsigned cond, std::uint32_t cpsr) {
  bool n = cpsr & kFlagN, z = cpsr & kFlagZ, c = cpsr & kFlagC, v = cpsr & kFlagV;
  switch (cond & 0xf) {
    case 0x0: return z;
    case 0x1: return !z;
    case 0x2: return c;
    case 0x3: return !c;
    case 0x4: return n;
    case 0x5: return !n;
    case 0x6: return v;
    case 0x7: return !v;
    case 0x8: return c && !z;
    case 0x9: return !c || z;
    case 0xa: return n == v;
    case 0xb: return n != v;
    case 0xc: return !z && n == v;
    case 0xd: return z || n != v;
    case 0xe: return true;
    default: return false;  // NV: never on ARMv4
  }
}

// The order of the tests matters: several encodings are carved out of the data-processing space,
// so the narrower patterns are matched first and DataProcessing takes what remains.
Kind classify(std::uint32_t w) {
  if (bits(w, 31, 28) == 0xf) return Kind::Undefined;
  switch (bits(w, 27, 25)) {
    case 0: {
      // Must precede the status register test below, which would see bit 4 set and call a BX
      // undefined.
      if ((w & 0x0ffffff0) == 0x012fff10) return Kind::BranchExchange;
      // Multiplies and swaps also have bits 7 and 4 set, so they are taken out before the halfword
      // test.
      if (bits(w, 7, 4) == 0x9) {
        if (bits(w, 27, 23) == 0x02 && bits(w, 21, 20) == 0 && bits(w, 11, 8) == 0) return Kind::Swap;
        if (bits(w, 27, 23) <= 0x01) return Kind::Multiply;
        return Kind::Undefined;
      }
      if (bit(w, 7) && bit(w, 4)) return Kind::HalfTransfer;
      // The compare opcodes 8 to 11 with the S bit clear would have no effect; those encodings
      // hold MRS and MSR instead.
      if (bits(w, 24, 23) == 0x2 && !bit(w, 20)) {
        if (bit(w, 7) || bit(w, 4)) return Kind::Undefined;
        return bit(w, 21) ? Kind::Msr : Kind::Mrs;
      }
      return Kind::DataProcessing;
    }
    case 1:
      if (bits(w, 24, 23) == 0x2 && !bit(w, 20)) return bit(w, 21) ? Kind::Msr : Kind::Undefined;
      return Kind::DataProcessing;
    case 2: return Kind::Transfer;
    case 3: return bit(w, 4) ? Kind::Undefined : Kind::Transfer;
    case 4: return Kind::Block;
    case 5: return Kind::Branch;
    case 6: return Kind::Coprocessor;
    default: return bit(w, 24) ? Kind::Swi : Kind::Coprocessor;
  }
}

Operand shifter_operand(std::uint32_t w, std::uint32_t rm, std::uint32_t rs, bool carry_in) {
  if (bit(w, 25)) {
    // The 4-bit field counts steps of two. With 0xff and a field of 4, the rotation is 8, giving
    // 0xff000000 and carry 1 from bit 31.
    unsigned rot = 2 * bits(w, 11, 8);
    std::uint32_t v = ror(bits(w, 7, 0), rot);
    return {v, rot == 0 ? carry_in : bit(v, 31)};
  }
  unsigned type = bits(w, 6, 5);
  if (!bit(w, 4)) {
    // An immediate amount of 0 is a special case per type: LSL leaves value and carry alone, LSR
    // and ASR mean a shift by 32, and ROR becomes a one-bit rotate through carry.
    unsigned n = bits(w, 11, 7);
    switch (type) {
      case 0: return n == 0 ? Operand{rm, carry_in} : Operand{rm << n, bit(rm, 32 - n)};
      case 1: return n == 0 ? Operand{0, bit(rm, 31)} : Operand{rm >> n, bit(rm, n - 1)};
      case 2:
        if (n == 0) return {bit(rm, 31) ? 0xffffffffu : 0u, bit(rm, 31)};
        return {static_cast<std::uint32_t>(static_cast<std::int32_t>(rm) >> n), bit(rm, n - 1)};
      default:
        if (n == 0) return {(static_cast<std::uint32_t>(carry_in) << 31) | (rm >> 1), bit(rm, 0)};
        return {ror(rm, n), bit(rm, n - 1)};
    }
  }
  // A register amount uses its low byte, and 0 leaves value and carry unchanged for all types.
  // Amounts of 32 and up need their own results, as C++ does not define such shifts: LSL by 32
  // gives 0 with bit 0 as carry, by 33 gives 0 with carry 0.
  unsigned n = rs & 0xff;
  if (n == 0) return {rm, carry_in};
  switch (type) {
    case 0:
      if (n < 32) return {rm << n, bit(rm, 32 - n)};
      return {0, n == 32 && bit(rm, 0)};
    case 1:
      if (n < 32) return {rm >> n, bit(rm, n - 1)};
      return {0, n == 32 && bit(rm, 31)};
    case 2:
      if (n < 32) return {static_cast<std::uint32_t>(static_cast<std::int32_t>(rm) >> n), bit(rm, n - 1)};
      return {bit(rm, 31) ? 0xffffffffu : 0u, bit(rm, 31)};
    default:
      // A nonzero multiple of 32, such as 64, brings the value back to itself but still sets the
      // carry from bit 31.
      if ((n & 31) == 0) return {rm, bit(rm, 31)};
      return {ror(rm, n), bit(rm, (n & 31) - 1)};
  }
}

std::uint32_t transfer_offset(std::uint32_t w, std::uint32_t rm, bool carry_in) {
  if (!bit(w, 25)) return bits(w, 11, 0);
  // A register offset shifted by an immediate: the data-processing shifter without bit 25.
  return shifter_operand(w & ~(1u << 4), rm, 0, carry_in).value;
}

std::uint32_t half_transfer_offset(std::uint32_t w, std::uint32_t rm) {
  return bit(w, 22) ? (bits(w, 11, 8) << 4) | bits(w, 3, 0) : rm;
}

Access access_of(std::uint32_t w, std::uint32_t pc, const RegisterFile& rf) {
  auto read = [&](int n) { return n == kPc ? pc + 8 : rf.reg(n); };
  int rn = static_cast<int>(bits(w, 19, 16));
  Access a;
  a.address_regs = rn == kPc ? 0 : mask_of(rn);
  switch (classify(w)) {
    case Kind::Transfer:
    case Kind::HalfTransfer: {
      bool half = classify(w) == Kind::HalfTransfer;
      int rm = static_cast<int>(bits(w, 3, 0));
      bool reg_offset = half ? !bit(w, 22) : bit(w, 25);
      if (reg_offset && rm != kPc) a.address_regs |= mask_of(rm);
      std::uint32_t off = half ? half_transfer_offset(w, read(rm))
                               : transfer_offset(w, read(rm), rf.cpsr() & kFlagC);
      std::uint32_t base = read(rn);
      std::uint32_t offset_address = bit(w, 23) ? base + off : base - off;
      bool pre = bit(w, 24);
      // Post-indexed forms access the unmodified base; the offset then matters for the write-back
      // alone.
      a.address = pre ? offset_address : base;
      a.load = is_load(w);
      a.store = !a.load;
      // In the halfword group, a type field of 2 is the signed byte load; the others move 2 bytes.
      a.width = half ? (bits(w, 6, 5) == 2 ? 1 : 2) : (bit(w, 22) ? 1 : 4);
      if (a.load) a.writes |= mask_of(static_cast<int>(bits(w, 15, 12)));
      // Post-indexing writes the base back whatever bit 21 says.
      if (!pre || bit(w, 21)) a.writes |= mask_of(rn);
      return a;
    }
    case Kind::Block: {
      std::uint32_t list = bits(w, 15, 0);
      unsigned n = static_cast<unsigned>(__builtin_popcount(list));
      std::uint32_t base = read(rn);
      // The address is the lowest one touched, whichever way the base moves. For base 0x1000 and
      // three registers: increment after starts at 0x1000, increment before at 0x1004, decrement
      // after at 0xff8, decrement before at 0xff4.
      bool up = bit(w, 23), pre = bit(w, 24);
      a.count = n == 0 ? 1 : n;
      if (up) a.address = pre ? base + 4 : base;
      else a.address = pre ? base - 4 * n : base - 4 * n + 4;
      a.load = is_load(w);
      a.store = !a.load;
      if (a.load) a.writes |= static_cast<std::uint16_t>(list);
      if (bit(w, 21)) a.writes |= mask_of(rn);
      return a;
    }
    case Kind::Swap:
      a.address = read(rn);
      a.width = bit(w, 22) ? 1 : 4;
      a.load = a.store = true;
      a.writes = mask_of(static_cast<int>(bits(w, 15, 12)));
      return a;
    default:
      // A count of 0 with load and store both false marks an instruction without a data access.
      a.load = false;
      a.count = 0;
      return a;
  }
}

AluResult alu(unsigned op, std::uint32_t a, std::uint32_t b, std::uint32_t cpsr, bool shifter_carry) {
  bool c_in = cpsr & kFlagC;
  std::uint32_t v_flag = cpsr & kFlagV;
  std::uint64_t wide = 0;
  std::uint32_t r = 0;
  bool arithmetic = true, carry = false, overflow = false;
  auto add = [&](std::uint32_t x, std::uint32_t y, bool cin) {
    // Subtractions come through here as x + ~y + 1, so carry means "no borrow": 5 - 3 carries out
    // of bit 31, while 3 - 5 gives 0xfffffffe with carry clear.
    wide = static_cast<std::uint64_t>(x) + y + cin;
    r = static_cast<std::uint32_t>(wide);
    carry = wide >> 32;
    // Signed overflow: both inputs have the same sign and the result has the other, as in
    // 0x7fffffff + 1.
    overflow = ((x ^ r) & (y ^ r)) >> 31;
  };
  switch (op & 0xf) {
    case 0x0: case 0x8: r = a & b; arithmetic = false; break;
    case 0x1: case 0x9: r = a ^ b; arithmetic = false; break;
    case 0x2: case 0xa: add(a, ~b, true); break;
    // The reverse forms swap the operands to compute b - a.
    case 0x3: add(b, ~a, true); break;
    case 0x4: case 0xb: add(a, b, false); break;
    case 0x5: add(a, b, c_in); break;
    case 0x6: add(a, ~b, c_in); break;
    case 0x7: add(b, ~a, c_in); break;
    case 0xc: r = a | b; arithmetic = false; break;
    case 0xd: r = b; arithmetic = false; break;
    case 0xe: r = a & ~b; arithmetic = false; break;
    default: r = ~b; arithmetic = false; break;
  }
  std::uint32_t flags = (r & kFlagN) | (r == 0 ? kFlagZ : 0);
  if (arithmetic) {
    flags |= (carry ? kFlagC : 0) | (overflow ? kFlagV : 0);
  } else {
    // Logical operations take C from the shifter and keep the old V.
    flags |= (shifter_carry ? kFlagC : 0) | v_flag;
  }
  unsigned o = op & 0xf;
  // Opcodes 8 to 11 set flags without storing a result.
  return {r, flags, o < 0x8 || o > 0xb};
}

}  // namespace sim::arm
