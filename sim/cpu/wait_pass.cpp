#include "cpu/wait_pass.h"

#include <algorithm>
#include <cstring>

namespace sim::wait {

// Returns the outcome for the present state. The first branch hanging on a followed counter is
// kept as the way out of the loop. A conditional instruction that is no branch, or a second such
// branch, is a plain use of an unknown instead, which analyse turns down.
bool Pass::condition(unsigned cond, bool is_branch) {
  if (cond == 0xe) return true;
  bool taken = arm::condition_passes(cond, flags_.nzcv);
  uses_moving = uses_moving || flags_.moving;
  if (flags_.deps == 0) return taken;
  if (flags_.place >= 0 && is_branch && !exit) {
    exit = Exit{flags_, cond, taken};
    return taken;
  }
  if (flags_.place >= 0 && is_branch) ambiguous_exit = true;
  use(flags_.deps);
  return taken;
}

bool Pass::word_at(std::uint32_t addr, Val& out) {
  for (const auto& [a, v] : stored_)
    if (a == addr) {
      out = v;
      return true;
    }
  const std::uint8_t* p = mem_.sdram(addr, 4);
  if (!p) return false;
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  memory.emplace_back(addr, v);
  out = entry({Place::Word, addr}, v);
  return true;
}

std::optional<Val> Pass::load(std::uint32_t addr, unsigned width, bool sign) {
  if (addr % width) return std::nullopt;  // the engine does not rotate: leave it to run
  Val word;
  if (word_at(addr & ~3u, word)) {
    if (width == 4) return word;
    unsigned shift = 8 * (addr & 3);
    std::uint32_t v = (word.v >> shift) & (width == 1 ? 0xffu : 0xffffu);
    if (sign) v = width == 1 ? static_cast<std::uint32_t>(static_cast<std::int8_t>(v))
                             : static_cast<std::uint32_t>(static_cast<std::int16_t>(v));
    std::uint32_t moving = word.moving ? ~0u : 0;
    return word.deps || moving ? opaque(v, word.deps, moving) : Val::constant(v);
  }
  std::optional<Device::Peek> peeked = mem_.peek(addr, width);
  if (!peeked) return std::nullopt;
  std::uint32_t v = peeked->value, moving = peeked->moving;
  reads.push_back({addr, width, v, moving});
  if (sign) {
    std::uint32_t top = width == 1 ? 0x80u : 0x8000u;
    v = width == 1 ? static_cast<std::uint32_t>(static_cast<std::int8_t>(v))
                   : static_cast<std::uint32_t>(static_cast<std::int16_t>(v));
    if (moving & top) moving |= ~(top - 1);
  }
  if (std::find(registers.begin(), registers.end(), addr) == registers.end()) registers.push_back(addr);
  last_read = executed;
  if (moving) holds = std::min(holds, peeked->holds);
  Val r = Val::constant(v);
  r.moving = moving;
  return r;
}

bool Pass::store(std::uint32_t addr, unsigned width, const Val& v) {
  if (addr % width || !mem_.sdram(addr & ~3u, 4)) return false;  // registers are not written by a wait
  // The narrow merge below passes on no moving bits, so the dependence is noted here for the whole
  // pass.
  uses_moving = uses_moving || v.moving;
  std::uint32_t wa = addr & ~3u;
  Val word;
  if (width == 4) {
    word = v;
  } else {
    if (!word_at(wa, word)) return false;
    unsigned shift = 8 * (addr & 3);
    std::uint32_t mask = (width == 1 ? 0xffu : 0xffffu) << shift;
    // A byte stored at an address ending in 1 replaces mask 0xff00. The rest of the word keeps its
    // old bits, so the result depends on both sources.
    word = opaque((word.v & ~mask) | ((v.v << shift) & mask), word.deps | v.deps);
  }
  for (auto& [a, old] : stored_)
    if (a == wa) {
      old = word;
      return true;
    }
  // The entry value is needed to know whether the pass changed the word.
  Val before;
  // Must come before the word is added to stored_, or word_at would find the new value and not the
  // one in memory.
  word_at(wa, before);
  stored_.emplace_back(wa, word);
  return true;
}

bool Pass::branch_to(const Val& target) {
  use(target.deps, target.moving != 0);
  // BX with bit 0 set would enter Thumb, which is not interpreted.
  if (target.v & 3) return false;  // Thumb or unaligned
  pc_ = target.v;
  jumped_ = true;
  return true;
}

bool Pass::data_processing(std::uint32_t w) {
  unsigned op = bits(w, 24, 21);
  bool s = bit(w, 20);
  int rn = static_cast<int>(bits(w, 19, 16)), rd = static_cast<int>(bits(w, 15, 12));
  Val b;
  bool shifter_carry = flags_.nzcv & arm::kFlagC;
  bool shifter_moving = false;
  if (bit(w, 25)) {
    arm::Operand o = arm::shifter_operand(w, 0, 0, shifter_carry);
    b = Val::constant(o.value);
    shifter_carry = o.carry;
  } else {
    int rm = static_cast<int>(bits(w, 3, 0));
    bool by_reg = bit(w, 4);
    // The PC reads 8 ahead of the instruction, or 12 when the shift amount comes from a register.
    Val m = rm == arm::kPc ? Val::constant(pc_ + (by_reg ? 12 : 8)) : r_[rm];
    Val sh = by_reg ? reg(static_cast<int>(bits(w, 11, 8))) : Val::constant(0);
    arm::Operand o = arm::shifter_operand(w, m.v, sh.v, shifter_carry);
    bool plain = !by_reg && bits(w, 11, 4) == 0;  // LSL #0
    // The moving bits go where the shifter sends them (all of them when it shifts by a register).
    std::uint32_t moving = by_reg ? ((m.moving | sh.moving) ? ~0u : 0u)
                                  : arm::shifter_operand(w & ~(1u << 4), m.moving, 0, false).value;
    // ASR fills with the sign bit, so a moving bit 31 spreads: ASR #4 adds 0xf0000000.
    if (!by_reg && bits(w, 6, 5) == 2 && (m.moving & 0x80000000u)) moving |= ~(~0u >> bits(w, 11, 7));
    if (!by_reg && bits(w, 11, 7) == 0 && bits(w, 6, 5) != 0 && m.moving) moving = ~0u;  // the 32-bit forms, RRX
    // Only an unshifted register keeps its place; after a shift the value is no longer a counter
    // plus a constant.
    b = plain ? m : opaque(o.value, m.deps | sh.deps, moving);
    if (!plain && (m.deps | sh.deps) == 0) {
      b = Val::constant(o.value);
      b.moving = moving;
    }
    shifter_carry = o.carry;
    if (m.moving && bits(w, 11, 4) != 0) shifter_moving = true;
  }
  Val a = (op == kOpMov || op == 0xf) ? Val::constant(0) : reg(rn);
  arm::AluResult res = arm::alu(op, a.v, b.v, flags_.nzcv | other_cpsr_, shifter_carry);
  std::uint64_t deps = a.deps | b.deps;
  if ((op == 0x5 || op == 0x6 || op == 0x7) && flags_.deps) deps |= flags_.deps;  // ADC, SBC, RSC
  std::uint32_t moving;
  switch (op) {
    // A constant mask stops moving bits where it is 0: moving 0xffff tested against 0x10 leaves
    // only 0x10, so a poll of one bit ignores its neighbours.
    case 0x0: case 0x8: moving = (a.moving & (b.moving ? ~0u : b.v)) | (b.moving & (a.moving ? ~0u : a.v)); break;
    case 0xe: moving = a.moving & (b.moving ? ~0u : ~b.v); break;
    case 0x1: case 0x9: case 0xc: moving = a.moving | b.moving; break;
    case 0xd: case 0xf: moving = b.moving; break;
    // In arithmetic a moving bit can change the bits above it through the carry.
    default: moving = carried(a.moving | b.moving); break;
  }
  Val result = opaque(res.value, deps, moving);
  if (deps == 0) result = Val::constant(res.value), result.moving = moving;
  if (op == kOpMov) result = b;
  else if (op == kOpAdd && a.place >= 0 && b.deps == 0) result = {res.value, deps, a.place, a.offset + b.v, moving};
  else if (op == kOpAdd && b.place >= 0 && a.deps == 0) result = {res.value, deps, b.place, b.offset + a.v, moving};
  else if (op == kOpSub && a.place >= 0 && b.deps == 0) result = {res.value, deps, a.place, a.offset - b.v, moving};

  if (s || !res.writes) {
    if (rd == arm::kPc && res.writes) return false;  // an exception return changes mode
    FlagVal f;
    f.nzcv = res.flags;
    f.deps = deps;
    f.set = true;
    bool logical = op <= 0x1 || (op >= 0x8 && op <= 0x9) || op >= 0xc;
    f.moving = moving != 0 || (logical ? shifter_moving : (a.moving | b.moving) != 0);
    bool compare = op == kOpSub || op == kOpAdd || op == kOpCmp || op == kOpCmn;
    // Keeps the comparison itself, not just its flags, so that first_change can repeat it for
    // later counter values. With SUBS r0, r0, #1 and BNE from r0 = 5, operand is 1 and the outcome
    // flips at r0 = 1, so 4 passes still come back.
    if (compare && deps) {
      const Val& sym = a.deps ? a : b;
      const Val& other = a.deps ? b : a;
      if (sym.place >= 0 && other.deps == 0) {
        f.place = sym.place;
        f.offset = sym.offset;
        f.operand = other.v;
        f.op = (op == kOpAdd || op == kOpCmn) ? kOpAdd : kOpSub;
        // The counter was the second operand, so the comparison must be repeated with the sides
        // swapped.
        f.reversed = !a.deps;
      }
    }
    flags_ = f;
  }
  if (!res.writes) return true;
  if (rd == arm::kPc) return branch_to(result);
  r_[rd] = result;
  return true;
}

bool Pass::transfer(std::uint32_t w, bool half) {
  int rn = static_cast<int>(bits(w, 19, 16)), rd = static_cast<int>(bits(w, 15, 12));
  int rm = static_cast<int>(bits(w, 3, 0));
  // The immediate bit has opposite senses: set means an immediate for halfword forms, a register
  // for word and byte forms.
  bool reg_offset = half ? !bit(w, 22) : bit(w, 25);
  Val base = reg(rn);
  Val index = reg_offset ? reg(rm) : Val::constant(0);
  std::uint32_t off = half ? arm::half_transfer_offset(w, index.v)
                           : arm::transfer_offset(w, index.v, flags_.nzcv & arm::kFlagC);
  bool up = bit(w, 23), pre = bit(w, 24), wb = !pre || bit(w, 21);
  std::uint32_t offset_address = up ? base.v + off : base.v - off;
  std::uint32_t addr = pre ? offset_address : base.v;
  // An address must be the same in every pass, so one built on an unknown counts as a use.
  use(base.deps | index.deps, (base.moving | index.moving) != 0);
  unsigned width = half ? (bits(w, 6, 5) == 2 ? 1 : 2) : (bit(w, 22) ? 1 : 4);
  bool sign = half && bits(w, 6, 5) >= 2;
  // Base writeback comes before the load, so a load into the base register itself keeps the loaded
  // value.
  if (wb) {
    if (rn == arm::kPc) return false;
    r_[rn] = opaque(offset_address, base.deps | index.deps);
    if (base.place >= 0 && index.deps == 0) r_[rn] = {offset_address, base.deps, base.place, base.offset + (up ? off : -off)};
  }
  if (arm::is_load(w)) {
    std::optional<Val> v = load(addr, width, sign);
    if (!v) return false;
    if (rd == arm::kPc) return width == 4 && branch_to(*v);
    r_[rd] = *v;
    return true;
  }
  Val v = rd == arm::kPc ? Val::constant(pc_ + 12) : r_[rd];
  return store(addr, width, v);
}

bool Pass::block(std::uint32_t w) {
  if (bit(w, 22)) return false;  // user-bank or exception-return forms
  int rn = static_cast<int>(bits(w, 19, 16));
  if (rn == arm::kPc) return false;
  std::uint32_t list = bits(w, 15, 0);
  unsigned n = static_cast<unsigned>(__builtin_popcount(list));
  if (n == 0) return false;
  Val base = r_[rn];
  use(base.deps, base.moving != 0);
  bool up = bit(w, 23), pre = bit(w, 24);
  // Registers go in ascending order from the lowest address, whichever way the base moves. Three
  // registers stored decrement-before from 0x100 start at 0xf4, and decrement-after at 0xf8.
  std::uint32_t start = up ? (pre ? base.v + 4 : base.v) : (pre ? base.v - 4 * n : base.v - 4 * n + 4);
  std::uint32_t end_base = up ? base.v + 4 * n : base.v - 4 * n;
  bool load_pc = false;
  Val pc_value;
  std::uint32_t a = start;
  Val stored_regs[16];
  for (int i = 0; i < 16; ++i) stored_regs[i] = i == arm::kPc ? Val::constant(pc_ + 12) : r_[i];
  for (int i = 0; i < 16; ++i) {
    if (!(list & (1u << i))) continue;
    if (arm::is_load(w)) {
      std::optional<Val> v = load(a, 4, false);
      if (!v) return false;
      if (i == arm::kPc) {
        load_pc = true;
        pc_value = *v;
      } else {
        r_[i] = *v;
      }
    } else if (!store(a, 4, stored_regs[i])) {
      return false;
    }
    a += 4;
  }
  // A loaded base wins over writeback.
  if (bit(w, 21) && !(arm::is_load(w) && (list & (1u << rn)))) {
    r_[rn] = base.place >= 0 ? Val{end_base, base.deps, base.place, base.offset + (end_base - base.v)}
                             : opaque(end_base, base.deps);
    if (base.deps == 0) r_[rn] = Val::constant(end_base);
  }
  // The jump waits until the other registers and the base are in place.
  if (load_pc) return branch_to(pc_value);
  return true;
}

bool Pass::run(std::uint32_t head) {
  pc_ = head;
  while (ok_) {
    if (executed >= WaitSkipper::kMaxPass) return false;
    const std::uint8_t* p = mem_.sdram(pc_, 4);
    if (!p) return false;
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    code.emplace_back(pc_, w);
    ++executed;
    std::uint32_t at = pc_;
    jumped_ = false;
    arm::Kind kind = arm::classify(w);
    if (condition(bits(w, 31, 28), kind == arm::Kind::Branch) && !execute(w, kind, at)) return false;
    if (!ok_) return false;
    if (!jumped_) {
      // Falling into the head would make it no block start of the engine's.
      pc_ = at + 4;
      if (pc_ == head) return false;
      continue;
    }
    if (pc_ == head) return true;
  }
  return false;
}

bool Pass::execute(std::uint32_t w, arm::Kind kind, std::uint32_t at) {
  switch (kind) {
    case arm::Kind::DataProcessing: return data_processing(w);
    case arm::Kind::Transfer: return transfer(w, false);
    case arm::Kind::HalfTransfer: return transfer(w, true);
    case arm::Kind::Block: return block(w);
    case arm::Kind::Branch:
      // The link value is the same in every pass, so a call inside the loop makes LR a constant of
      // the plan, not a counter.
      if (bit(w, 24)) r_[arm::kLr] = Val::constant(at + 4);
      return branch_to(Val::constant(arm::branch_target(w, at)));
    case arm::Kind::BranchExchange: return branch_to(reg(static_cast<int>(bits(w, 3, 0))));
    case arm::Kind::Multiply: return multiply(w);
    default: return false;  // swaps, PSR transfers, SWI, coprocessors, undefined
  }
}

bool Pass::multiply(std::uint32_t w) {
  if (bits(w, 27, 23) != 0) return false;  // long multiplies
  int rd = static_cast<int>(bits(w, 19, 16));
  if (rd == arm::kPc) return false;
  Val rm = reg(static_cast<int>(bits(w, 3, 0))), rs = reg(static_cast<int>(bits(w, 11, 8)));
  Val rn = bit(w, 21) ? reg(static_cast<int>(bits(w, 15, 12))) : Val::constant(0);
  std::uint32_t v = rm.v * rs.v + rn.v;
  std::uint64_t deps = rm.deps | rs.deps | rn.deps;
  if (rm.moving | rs.moving | rn.moving) {
    uses_moving = true;  // kept simple: a product of moving bits is not followed
  }
  if (bit(w, 20)) {
    FlagVal f;
    f.nzcv = (flags_.nzcv & (arm::kFlagC | arm::kFlagV)) | (v & arm::kFlagN) | (v == 0 ? arm::kFlagZ : 0);
    // C and V are carried over from the earlier flags, so their unknowns come along.
    f.deps = deps | flags_.deps;
    f.set = true;
    flags_ = f;
  }
  r_[rd] = deps ? opaque(v, deps) : Val::constant(v);
  return true;
}

}  // namespace sim::wait
