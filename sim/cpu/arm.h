#pragma once
// ARMv4 instruction words as the host needs to read them: which instructions
// touch memory and at what address, for placing an access at its exact
// instruction, and the operand arithmetic (barrel shifter, flags) for the
// wait analyser. ARM state only.
#include <cstdint>

namespace sim::arm {

constexpr int kSp = 13, kLr = 14, kPc = 15;
constexpr std::uint32_t kFlagN = 1u << 31, kFlagZ = 1u << 30, kFlagC = 1u << 29, kFlagV = 1u << 28;
constexpr std::uint32_t kFlagsMask = kFlagN | kFlagZ | kFlagC | kFlagV;
constexpr std::uint32_t kCpsrThumb = 1u << 5;

inline std::uint32_t bits(std::uint32_t w, unsigned hi, unsigned lo) { return (w >> lo) & ((2u << (hi - lo)) - 1); }
inline bool bit(std::uint32_t w, unsigned n) { return (w >> n) & 1; }

// Whether condition field `cond` passes with the NZCV flags of `cpsr`.
bool condition_passes(unsigned cond, std::uint32_t cpsr);

enum class Kind {
  DataProcessing,  // includes the compare and move forms
  Multiply,        // MUL, MLA, and the long forms
  Transfer,        // LDR, STR, LDRB, STRB
  HalfTransfer,    // LDRH, STRH, LDRSB, LDRSH
  Block,           // LDM, STM
  Swap,            // SWP, SWPB
  Branch,          // B, BL
  BranchExchange,  // BX
  Mrs,
  Msr,
  Swi,
  Coprocessor,
  Undefined,
};
Kind classify(std::uint32_t w);

// Whether the instruction reads or writes memory other than by fetching.
inline bool touches_memory(Kind k) {
  return k == Kind::Transfer || k == Kind::HalfTransfer || k == Kind::Block || k == Kind::Swap;
}
inline bool is_load(std::uint32_t w) { return bit(w, 20); }  // Transfer, HalfTransfer, Block

// The memory side of a load or store: first address, size of each access,
// number of accesses, and whether it reads or writes. A swap reads, then
// writes, the same address.
struct Access {
  std::uint32_t address = 0;
  unsigned width = 4;
  unsigned count = 1;
  bool load = true;
  bool store = false;
  // Registers that form the address (the base, and an index register), as a mask.
  std::uint16_t address_regs = 0;
  // Registers the instruction writes (loaded registers, written-back base).
  std::uint16_t writes = 0;
};

// Reads register n (r15 reads as the instruction's address + 8).
struct RegisterFile {
  virtual ~RegisterFile() = default;
  virtual std::uint32_t reg(int n) const = 0;
  virtual std::uint32_t cpsr() const = 0;
};

// The access a memory instruction at `pc` makes with the registers in `rf`.
Access access_of(std::uint32_t w, std::uint32_t pc, const RegisterFile& rf);

// The second operand of a data-processing instruction and the shifter's carry.
struct Operand {
  std::uint32_t value;
  bool carry;
};
// `rm_value` and `rs_value` are the register operands the encoding names.
Operand shifter_operand(std::uint32_t w, std::uint32_t rm_value, std::uint32_t rs_value, bool carry_in);
// The offset of a single-data transfer (immediate, or a register shifted by an immediate).
std::uint32_t transfer_offset(std::uint32_t w, std::uint32_t rm_value, bool carry_in);
std::uint32_t half_transfer_offset(std::uint32_t w, std::uint32_t rm_value);

// Result and NZCV of data-processing opcode `op` (0..15) on a and b.
struct AluResult {
  std::uint32_t value;
  std::uint32_t flags;  // NZCV in CPSR positions
  bool writes;          // false for TST, TEQ, CMP, CMN
};
AluResult alu(unsigned op, std::uint32_t a, std::uint32_t b, std::uint32_t cpsr, bool shifter_carry);

// Branch target of B/BL at pc.
inline std::uint32_t branch_target(std::uint32_t w, std::uint32_t pc) {
  auto offset = static_cast<std::int32_t>(w << 8) >> 6;
  return pc + 8 + static_cast<std::uint32_t>(offset);
}

}  // namespace sim::arm
