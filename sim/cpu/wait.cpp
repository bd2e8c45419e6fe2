#include "cpu/wait.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace sim {

namespace {

using arm::bit;
using arm::bits;
using Place = WaitSkipper::Place;

constexpr int kMaxPlaces = 64;
constexpr unsigned kOpSub = 0x2, kOpAdd = 0x4, kOpCmp = 0xa, kOpCmn = 0xb, kOpMov = 0xd;

// A value in the pass: what it is now, the entry values it depends on (one
// bit per place), and when it is one entry value plus a constant, which.
struct Val {
  std::uint32_t v = 0;
  std::uint64_t deps = 0;
  int place = -1;  // affine: v = entry(place) + offset
  std::uint32_t offset = 0;
  static Val constant(std::uint32_t v) { return {v, 0, -1, 0}; }
};

Val opaque(std::uint32_t v, std::uint64_t deps) { return {v, deps, -1, 0}; }

// The flags, with their origin when a compare of an affine value set them.
struct FlagVal {
  std::uint32_t nzcv = 0;
  std::uint64_t deps = 0;
  int place = -1;
  std::uint32_t offset = 0, operand = 0;
  unsigned op = 0;
  bool reversed = false;
  bool set = false;  // written by the pass
};

// One pass, interpreted. `symbolic` lists the places whose entry values are
// treated as unknowns; every other entry value is a constant.
class Pass {
 public:
  Pass(const arm::RegisterFile& regs, const WaitSkipper::Memory& mem, std::vector<Place> symbolic,
       bool words_unknown)
      : mem_(mem), symbolic_(std::move(symbolic)), words_unknown_(words_unknown) {
    for (int n = 0; n < 15; ++n) r_[n] = entry({Place::Register, static_cast<std::uint32_t>(n)}, regs.reg(n));
    std::uint32_t cpsr = regs.cpsr();
    other_cpsr_ = cpsr & ~arm::kFlagsMask;
    FlagVal f;
    f.nzcv = cpsr & arm::kFlagsMask;
    Val e = entry({Place::Flags, 0}, f.nzcv);
    f.deps = e.deps;
    flags_ = f;
    entry_flags_ = f.nzcv;
  }

  bool run(std::uint32_t head);

  // Results.
  std::uint32_t executed = 0;
  bool reads = false;
  std::uint32_t last_read = 0;
  Time holds = kNever;
  std::vector<std::uint64_t> uses;  // deps of every decision and address
  struct Exit {
    FlagVal flags;
    unsigned cond;
    bool taken;
  };
  std::optional<Exit> exit;  // the one decision on a non-constant compare
  bool ambiguous_exit = false;

  std::vector<Place> places;
  std::vector<std::uint32_t> entries;  // entry value of each place
  const Val* final_register(int n) const { return &r_[n]; }
  std::optional<Val> final_word(std::uint32_t addr) const {
    for (const auto& [a, v] : stored_)
      if (a == addr) return v;
    return std::nullopt;
  }
  const FlagVal& final_flags() const { return flags_; }
  std::uint32_t entry_flags() const { return entry_flags_; }

 private:
  bool failed(bool ok) {
    ok_ = ok_ && ok;
    return !ok;
  }
  int place_of(const Place& p, std::uint32_t value) {
    for (std::size_t i = 0; i < places.size(); ++i)
      if (places[i] == p) return static_cast<int>(i);
    if (places.size() >= kMaxPlaces) return -1;
    places.push_back(p);
    entries.push_back(value);
    return static_cast<int>(places.size() - 1);
  }
  Val entry(const Place& p, std::uint32_t value) {
    bool unknown = (words_unknown_ && p.kind == Place::Word) ||
                   std::find(symbolic_.begin(), symbolic_.end(), p) != symbolic_.end();
    if (!unknown) return Val::constant(value);
    int i = place_of(p, value);
    if (i < 0) {
      ok_ = false;
      return Val::constant(value);
    }
    return {value, 1ull << i, i, 0};
  }
  Val reg(int n) const { return n == arm::kPc ? Val::constant(pc_ + 8) : r_[n]; }
  void use(std::uint64_t deps) { uses.push_back(deps); }
  bool condition(unsigned cond, bool is_branch);
  std::optional<Val> load(std::uint32_t addr, unsigned width, bool sign);
  bool store(std::uint32_t addr, unsigned width, const Val& v);
  bool word_at(std::uint32_t addr, Val& out);
  bool data_processing(std::uint32_t w);
  bool transfer(std::uint32_t w, bool half);
  bool block(std::uint32_t w);
  bool multiply(std::uint32_t w);
  bool execute(std::uint32_t w, arm::Kind kind, std::uint32_t at);
  bool branch_to(const Val& target);

  const WaitSkipper::Memory& mem_;
  std::vector<Place> symbolic_;
  bool words_unknown_;
  Val r_[15];
  std::uint32_t pc_ = 0, other_cpsr_ = 0, entry_flags_ = 0;
  FlagVal flags_;
  std::vector<std::pair<std::uint32_t, Val>> stored_;  // SDRAM words written by the pass
  bool ok_ = true;
  bool jumped_ = false;
};

bool Pass::condition(unsigned cond, bool is_branch) {
  if (cond == 0xe) return true;
  bool taken = arm::condition_passes(cond, flags_.nzcv);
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
    return opaque(v, word.deps);
  }
  std::uint32_t v = 0;
  Time h = kNever;
  if (!mem_.peek(addr, width, v, h)) return std::nullopt;
  if (sign) v = width == 1 ? static_cast<std::uint32_t>(static_cast<std::int8_t>(v))
                           : static_cast<std::uint32_t>(static_cast<std::int16_t>(v));
  reads = true;
  last_read = executed;
  holds = std::min(holds, h);
  return Val::constant(v);
}

bool Pass::store(std::uint32_t addr, unsigned width, const Val& v) {
  if (addr % width || !mem_.sdram(addr & ~3u, 4)) return false;  // registers are not written by a wait
  std::uint32_t wa = addr & ~3u;
  Val word;
  if (width == 4) {
    word = v;
  } else {
    if (!word_at(wa, word)) return false;
    unsigned shift = 8 * (addr & 3);
    std::uint32_t mask = (width == 1 ? 0xffu : 0xffffu) << shift;
    word = opaque((word.v & ~mask) | ((v.v << shift) & mask), word.deps | v.deps);
  }
  for (auto& [a, old] : stored_)
    if (a == wa) {
      old = word;
      return true;
    }
  // The entry value is needed to know whether the pass changed the word.
  Val before;
  word_at(wa, before);
  stored_.emplace_back(wa, word);
  return true;
}

bool Pass::branch_to(const Val& target) {
  use(target.deps);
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
  if (bit(w, 25)) {
    arm::Operand o = arm::shifter_operand(w, 0, 0, shifter_carry);
    b = Val::constant(o.value);
    shifter_carry = o.carry;
  } else {
    int rm = static_cast<int>(bits(w, 3, 0));
    bool by_reg = bit(w, 4);
    Val m = rm == arm::kPc ? Val::constant(pc_ + (by_reg ? 12 : 8)) : r_[rm];
    Val sh = by_reg ? reg(static_cast<int>(bits(w, 11, 8))) : Val::constant(0);
    arm::Operand o = arm::shifter_operand(w, m.v, sh.v, shifter_carry);
    bool plain = !by_reg && bits(w, 11, 4) == 0;  // LSL #0
    b = plain ? m : opaque(o.value, m.deps | sh.deps);
    if (!plain && (m.deps | sh.deps) == 0) b = Val::constant(o.value);
    shifter_carry = o.carry;
  }
  Val a = (op == kOpMov || op == 0xf) ? Val::constant(0) : reg(rn);
  arm::AluResult res = arm::alu(op, a.v, b.v, flags_.nzcv | other_cpsr_, shifter_carry);
  std::uint64_t deps = a.deps | b.deps;
  if ((op == 0x5 || op == 0x6 || op == 0x7) && flags_.deps) deps |= flags_.deps;  // ADC, SBC, RSC
  Val result = opaque(res.value, deps);
  if (deps == 0) result = Val::constant(res.value);
  if (op == kOpMov) result = b;
  else if (op == kOpAdd && a.place >= 0 && b.deps == 0) result = {res.value, deps, a.place, a.offset + b.v};
  else if (op == kOpAdd && b.place >= 0 && a.deps == 0) result = {res.value, deps, b.place, b.offset + a.v};
  else if (op == kOpSub && a.place >= 0 && b.deps == 0) result = {res.value, deps, a.place, a.offset - b.v};

  if (s || !res.writes) {
    if (rd == arm::kPc && res.writes) return false;  // an exception return changes mode
    FlagVal f;
    f.nzcv = res.flags;
    f.deps = deps;
    f.set = true;
    bool compare = op == kOpSub || op == kOpAdd || op == kOpCmp || op == kOpCmn;
    if (compare && deps) {
      const Val& sym = a.deps ? a : b;
      const Val& other = a.deps ? b : a;
      if (sym.place >= 0 && other.deps == 0) {
        f.place = sym.place;
        f.offset = sym.offset;
        f.operand = other.v;
        f.op = (op == kOpAdd || op == kOpCmn) ? kOpAdd : kOpSub;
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
  arm::Kind k = half ? arm::Kind::HalfTransfer : arm::Kind::Transfer;
  (void)k;
  int rn = static_cast<int>(bits(w, 19, 16)), rd = static_cast<int>(bits(w, 15, 12));
  int rm = static_cast<int>(bits(w, 3, 0));
  bool reg_offset = half ? !bit(w, 22) : bit(w, 25);
  Val base = reg(rn);
  Val index = reg_offset ? reg(rm) : Val::constant(0);
  std::uint32_t off = half ? arm::half_transfer_offset(w, index.v)
                           : arm::transfer_offset(w, index.v, flags_.nzcv & arm::kFlagC);
  bool up = bit(w, 23), pre = bit(w, 24), wb = !pre || bit(w, 21);
  std::uint32_t offset_address = up ? base.v + off : base.v - off;
  std::uint32_t addr = pre ? offset_address : base.v;
  use(base.deps | index.deps);
  unsigned width = half ? (bits(w, 6, 5) == 2 ? 1 : 2) : (bit(w, 22) ? 1 : 4);
  bool sign = half && bits(w, 6, 5) >= 2;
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
  use(base.deps);
  bool up = bit(w, 23), pre = bit(w, 24);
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
  if (bit(w, 21) && !(arm::is_load(w) && (list & (1u << rn)))) {
    r_[rn] = base.place >= 0 ? Val{end_base, base.deps, base.place, base.offset + (end_base - base.v)}
                             : opaque(end_base, base.deps);
    if (base.deps == 0) r_[rn] = Val::constant(end_base);
  }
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
  if (bit(w, 20)) {
    FlagVal f;
    f.nzcv = (flags_.nzcv & (arm::kFlagC | arm::kFlagV)) | (v & arm::kFlagN) | (v == 0 ? arm::kFlagZ : 0);
    f.deps = deps | flags_.deps;
    f.set = true;
    flags_ = f;
  }
  r_[rd] = deps ? opaque(v, deps) : Val::constant(v);
  return true;
}

// The first pass after the present one in which the decision goes the other
// way, for a counter moving by one each pass; 0 when it never does.
std::uint64_t first_change(const FlagVal& f, std::uint32_t x0, std::uint32_t step, unsigned cond, bool taken,
                           std::uint32_t other_cpsr) {
  auto outcome = [&](std::uint32_t x) {
    std::uint32_t a = f.reversed ? f.operand : x, b = f.reversed ? x : f.operand;
    return arm::condition_passes(cond, arm::alu(f.op, a, b, other_cpsr, false).flags);
  };
  // The flags of x - K or x + K change only next to these values of x.
  const std::uint32_t k = f.operand;
  const std::uint32_t bases[] = {k, 0u - k, 0u, 0x80000000u, k + 0x80000000u, 0x80000000u - k};
  std::uint64_t best = 0;
  for (std::uint32_t b : bases)
    for (std::uint32_t around : {b - 1, b, b + 1}) {
      std::uint32_t dist = step == 1 ? around - x0 : x0 - around;
      if (dist == 0) continue;
      std::uint32_t x = x0 + dist * step;
      if (outcome(x) != taken && (best == 0 || dist < best)) {
        // The change may come before this value: walk back to where it begins.
        std::uint32_t lo = dist;
        for (int back = 0; lo > 1 && back < 3 && outcome(x0 + (lo - 1) * step) != taken; ++back) --lo;
        if (lo > 1 && outcome(x0 + (lo - 1) * step) != taken) return 0;  // not where the flags change
        if (best == 0 || lo < best) best = lo;
      }
    }
  return best;
}

}  // namespace

bool WaitSkipper::analyse(std::uint32_t head, const arm::RegisterFile& regs, const Memory& mem, Plan& plan) const {
  if (regs.cpsr() & 0x20) return false;  // Thumb
  // First pass: every entry value unknown, to see which places the pass changes.
  std::vector<Place> all;
  for (std::uint32_t n = 0; n < 15; ++n) all.push_back({Place::Register, n});
  all.push_back({Place::Flags, 0});
  Pass probe(regs, mem, all, true);
  if (!probe.run(head)) return false;
  std::vector<Place> varying;
  for (std::uint32_t n = 0; n < 15; ++n)
    if (probe.final_register(static_cast<int>(n))->v != regs.reg(static_cast<int>(n)))
      varying.push_back({Place::Register, n});
  for (std::size_t i = 0; i < probe.places.size(); ++i) {
    const Place& p = probe.places[i];
    if (p.kind != Place::Word) continue;
    std::optional<Val> v = probe.final_word(p.where);
    if (v && v->v != probe.entries[i]) varying.push_back(p);
  }
  if (probe.final_flags().set && probe.final_flags().nzcv != probe.entry_flags()) varying.push_back({Place::Flags, 0});

  // Second pass: only what changes is unknown.
  Pass pass(regs, mem, varying, false);
  if (!pass.run(head) || pass.ambiguous_exit) return false;

  plan = Plan{};
  plan.head = head;
  plan.length = pass.executed;
  plan.reads_registers = pass.reads;
  plan.last_read = pass.last_read;
  plan.holds = pass.holds;

  // Classify each unknown: a counter, a follower of a counter, or set to the same value by every pass.
  std::vector<int> counter_of(pass.places.size(), -1);
  auto final_of = [&](const Place& p) -> Val {
    if (p.kind == Place::Register) return *pass.final_register(static_cast<int>(p.where));
    std::optional<Val> v = pass.final_word(p.where);
    for (std::size_t i = 0; i < pass.places.size(); ++i)
      if (pass.places[i] == p && !v) return Val{pass.entries[i], 1ull << i, static_cast<int>(i), 0};
    return v ? *v : Val::constant(0);
  };
  for (std::size_t i = 0; i < pass.places.size(); ++i) {
    const Place& p = pass.places[i];
    if (p.kind == Place::Flags) continue;
    Val f = final_of(p);
    if (f.place == static_cast<int>(i) && f.offset != 0) {
      counter_of[i] = static_cast<int>(plan.counters.size());
      plan.counters.push_back({p, pass.entries[i], f.offset});
    }
  }
  std::uint64_t counter_bits = 0;
  for (std::size_t i = 0; i < pass.places.size(); ++i)
    if (counter_of[i] >= 0) counter_bits |= 1ull << i;
  // Nothing but the exit may depend on an unknown entry value.
  for (std::uint64_t d : pass.uses)
    if (d) return false;
  for (std::size_t i = 0; i < pass.places.size(); ++i) {
    const Place& p = pass.places[i];
    if (p.kind == Place::Flags) continue;
    Val f = final_of(p);
    if (counter_of[i] >= 0) continue;
    if (f.place == static_cast<int>(i) && f.offset == 0) continue;  // unchanged
    if (f.deps == 0) {
      plan.constants.push_back({p, f.v});
    } else if (f.place >= 0 && counter_of[static_cast<std::size_t>(f.place)] >= 0 && f.deps == (1ull << f.place)) {
      plan.followers.push_back({p, counter_of[static_cast<std::size_t>(f.place)], f.offset});
    } else {
      return false;
    }
  }
  // Words the pass wrote that were not unknowns must come out as they were.
  for (std::size_t i = 0; i < probe.places.size(); ++i) {
    const Place& p = probe.places[i];
    if (p.kind != Place::Word || std::find(varying.begin(), varying.end(), p) != varying.end()) continue;
    std::optional<Val> v = pass.final_word(p.where);
    if (v && (v->deps != 0 || v->v != probe.entries[i])) return false;
  }
  for (std::uint32_t n = 0; n < 15; ++n) {
    Place p{Place::Register, n};
    if (std::find(varying.begin(), varying.end(), p) != varying.end()) continue;
    if (pass.final_register(static_cast<int>(n))->deps != 0) return false;
  }
  const FlagVal& ff = pass.final_flags();
  bool flags_unknown = std::find(varying.begin(), varying.end(), Place{Place::Flags, 0}) != varying.end();
  if (ff.set && ff.deps) {
    if (ff.place < 0 || counter_of[static_cast<std::size_t>(ff.place)] < 0 || (ff.deps & ~counter_bits)) return false;
    Plan::Follower fl{{Place::Flags, 0}, counter_of[static_cast<std::size_t>(ff.place)], ff.offset, ff.op, ff.reversed,
                      ff.operand};
    plan.followers.push_back(fl);
  } else if (flags_unknown) {
    if (!ff.set) return false;
    plan.constants.push_back({{Place::Flags, 0}, ff.nzcv});
  }

  if (!pass.exit) {
    plan.passes_left = kUnlimited;  // a spin: only an event or a register ends it
    return true;
  }
  const FlagVal& ef = pass.exit->flags;
  if (ef.place < 0 || counter_of[static_cast<std::size_t>(ef.place)] < 0 || (ef.deps & ~counter_bits) ||
      ef.deps != (1ull << ef.place))
    return false;
  const Plan::Counter& c = plan.counters[static_cast<std::size_t>(counter_of[static_cast<std::size_t>(ef.place)])];
  if (c.step != 1 && c.step != 0xffffffffu) return false;
  std::uint64_t n = first_change(ef, c.start + ef.offset, c.step, pass.exit->cond, pass.exit->taken,
                                 regs.cpsr() & ~arm::kFlagsMask);
  if (n == 0) return false;
  plan.passes_left = n;
  return true;
}

WaitSkipper::State WaitSkipper::advance(const Plan& plan, std::uint64_t passes) {
  State s;
  auto put = [&s](const Place& p, std::uint32_t v) {
    if (p.kind == Place::Register) s.registers.emplace_back(static_cast<int>(p.where), v);
    else if (p.kind == Place::Word) s.words.emplace_back(p.where, v);
    else {
      s.set_flags = true;
      s.flags = v & arm::kFlagsMask;
    }
  };
  for (const auto& [p, v] : plan.constants) put(p, v);
  auto m = static_cast<std::uint32_t>(passes);
  for (const auto& c : plan.counters) put(c.place, c.start + m * c.step);
  for (const auto& f : plan.followers) {
    const Plan::Counter& c = plan.counters[static_cast<std::size_t>(f.counter)];
    std::uint32_t x = c.start + (m - 1) * c.step + f.offset;
    if (f.place.kind == Place::Flags) {
      std::uint32_t a = f.reversed ? f.operand : x, b = f.reversed ? x : f.operand;
      put(f.place, arm::alu(f.flag_op, a, b, 0, false).flags);
    } else {
      put(f.place, x);
    }
  }
  return s;
}

}  // namespace sim
