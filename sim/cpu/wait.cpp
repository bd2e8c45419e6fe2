#include "cpu/wait.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "cpu/wait_pass.h"

namespace sim {

namespace {

using wait::FlagVal;
using wait::Pass;
using wait::Val;
using Place = WaitSkipper::Place;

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
  plan.length = pass.executed;
  plan.reads_registers = !pass.registers.empty();
  plan.registers = pass.registers;
  plan.last_read = pass.last_read;
  // The moving bits matter when anything the pass does, or leaves, depends on them.
  bool moving = pass.uses_moving || pass.final_flags().moving;
  for (int n = 0; n < 15; ++n) moving = moving || pass.final_register(n)->moving;
  plan.holds = moving ? pass.holds : kNever;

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
