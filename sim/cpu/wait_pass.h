#pragma once
// One pass of a loop, interpreted for the wait analyser: every value knows
// which entry values it depends on and, when it is one of them plus a
// constant, which; the flags know the compare that set them.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "cpu/wait.h"

namespace sim::wait {


using arm::bit;
using arm::bits;
using Place = WaitSkipper::Place;

constexpr int kMaxPlaces = 64;
constexpr unsigned kOpSub = 0x2, kOpAdd = 0x4, kOpCmp = 0xa, kOpCmn = 0xb, kOpMov = 0xd;

// A value in the pass: what it is now, the entry values it depends on (one
// bit per place), when it is one entry value plus a constant, which, and
// which of its bits come from register bits that move at a known time.
struct Val {
  std::uint32_t v = 0;
  std::uint64_t deps = 0;
  int place = -1;  // affine: v = entry(place) + offset
  std::uint32_t offset = 0;
  std::uint32_t moving = 0;
  static Val constant(std::uint32_t v) { return {v, 0, -1, 0, 0}; }
};

inline Val opaque(std::uint32_t v, std::uint64_t deps, std::uint32_t moving = 0) { return {v, deps, -1, 0, moving}; }

// Moving bits through an addition or subtraction: a carry spreads them upwards.
inline std::uint32_t carried(std::uint32_t moving) { return moving ? ~((moving & -moving) - 1) : 0; }

// The flags, with their origin when a compare of an affine value set them.
struct FlagVal {
  std::uint32_t nzcv = 0;
  std::uint64_t deps = 0;
  int place = -1;
  std::uint32_t offset = 0, operand = 0;
  unsigned op = 0;
  bool reversed = false;
  bool set = false;  // written by the pass
  bool moving = false;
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
  std::vector<std::uint32_t> registers;  // the addresses read, each once
  std::uint32_t last_read = 0;
  Time holds = kNever;      // of the moving bits read
  bool uses_moving = false;  // whether anything the pass does depends on them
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
  // What the pass read, each with what it gave: instructions, SDRAM words
  // and registers, so that the analyser can tell the same loop again.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> code, memory;
  std::vector<WaitSkipper::Read> reads;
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
  void use(std::uint64_t deps, bool moving = false) {
    uses.push_back(deps);
    uses_moving = uses_moving || moving;
  }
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

}  // namespace sim::wait
