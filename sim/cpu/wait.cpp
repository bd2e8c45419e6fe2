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

// Whether the branch on the compare `f` of a counter at `x` is taken.
bool exit_taken(const FlagVal& f, std::uint32_t x, unsigned cond, std::uint32_t other_cpsr) {
  std::uint32_t a = f.reversed ? f.operand : x, b = f.reversed ? x : f.operand;
  return arm::condition_passes(cond, arm::alu(f.op, a, b, other_cpsr, false).flags);
}

// The first pass after the present one in which the decision goes the other
// way, for a counter moving by one each pass; 0 when it never does.
std::uint64_t first_change(const FlagVal& f, std::uint32_t x0, std::uint32_t step, unsigned cond, bool taken,
                           std::uint32_t other_cpsr) {
  auto outcome = [&](std::uint32_t x) { return exit_taken(f, x, cond, other_cpsr); };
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

WaitSkipper::Code WaitSkipper::Code::of(const Words& read) {
  Code c;
  for (const auto& [addr, w] : read) {
    if (!c.runs.empty() && c.runs.back().first + 4 * c.runs.back().second == addr) ++c.runs.back().second;
    else c.runs.emplace_back(addr, 1);
    c.words.push_back(w);
  }
  return c;
}

bool WaitSkipper::Code::same(const Memory& mem) const {
  const std::uint32_t* w = words.data();
  for (const auto& [first, n] : runs) {
    const std::uint8_t* p = mem.sdram(first, 4 * n);
    if (!p || std::memcmp(p, w, 4 * n) != 0) return false;
    w += n;
  }
  return true;
}

bool WaitSkipper::analyse(std::uint32_t head, const arm::RegisterFile& regs, const Memory& mem, Plan& plan) {
  code_read_.clear();
  if (regs.cpsr() & arm::kCpsrThumb) return false;
  auto known = known_.find(head);
  if (known != known_.end() && recall(known->second, regs, mem, plan)) return true;
  Known k;
  if (!interpret(head, regs, mem, plan, k)) return false;
  if (known_.size() >= kMaxKnown && known == known_.end()) known_.clear();  // a program of very many waits
  known_[head] = std::move(k);
  return true;
}

// Everything the pass read gives what it gave then, the counters aside: the
// pass takes the same path, and so the plan is the same but for where the
// counters start and how many passes the delay has left.
bool WaitSkipper::recall(const Known& k, const arm::RegisterFile& regs, const Memory& mem, Plan& plan) const {
  std::uint32_t flags = k.flags_free ? arm::kFlagsMask : 0;
  if ((regs.cpsr() | flags) != (k.cpsr | flags)) return false;
  std::uint32_t now[15];
  for (int n = 0; n < 15; ++n) {
    now[n] = regs.reg(n);
    if (!(k.free_regs & (1u << n)) && now[n] != k.regs[n]) return false;
  }
  auto word = [&mem](std::uint32_t addr, std::uint32_t& v) {
    const std::uint8_t* p = mem.sdram(addr, 4);
    if (p) std::memcpy(&v, p, 4);
    return p != nullptr;
  };
  for (const auto* list : {&k.code, &k.words})
    for (const auto& [addr, was] : *list) {
      std::uint32_t v = 0;
      if (!word(addr, v) || v != was) return false;
    }
  Time holds = kNever;
  for (const Read& r : k.reads) {
    std::optional<Device::Peek> now_read = mem.peek(r.addr, r.width);
    if (!now_read || now_read->value != r.value || now_read->moving != r.moving) return false;
    if (now_read->moving) holds = std::min(holds, now_read->holds);
  }
  Plan p = k.plan;
  for (Plan::Counter& c : p.counters)
    if (c.place.kind == Place::Register) c.start = now[c.place.where];
    else if (!word(c.place.where, c.start)) return false;
  p.holds = k.moving ? holds : kNever;
  if (k.exits) {
    FlagVal f;
    f.op = k.exit_op;
    f.operand = k.exit_operand;
    f.reversed = k.exit_reversed;
    const Plan::Counter& c = p.counters[static_cast<std::size_t>(k.exit_counter)];
    std::uint32_t other = k.cpsr & ~arm::kFlagsMask, x0 = c.start + k.exit_offset;
    if (exit_taken(f, x0, k.exit_cond, other) != k.exit_taken) return false;  // another path
    p.passes_left = first_change(f, x0, c.step, k.exit_cond, k.exit_taken, other);
    if (p.passes_left == 0) return false;
  }
  plan = std::move(p);
  return true;
}

bool WaitSkipper::interpret(std::uint32_t head, const arm::RegisterFile& regs, const Memory& mem, Plan& plan,
                            Known& k) {
  // First pass: every entry value unknown, to see which places the pass changes.
  std::vector<Place> all;
  for (std::uint32_t n = 0; n < 15; ++n) all.push_back({Place::Register, n});
  all.push_back({Place::Flags, 0});
  Pass probe(regs, mem, all, true);
  bool ran = probe.run(head);
  code_read_ = std::move(probe.code);
  if (!ran) return false;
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

  // The entry values anything in the pass depends on. A register it never
  // reads (it writes it first, or leaves it alone) may hold anything when
  // the loop comes back; so may the flags.
  std::uint64_t used = 0;
  for (std::uint64_t d : probe.uses) used |= d;
  if (probe.exit) used |= probe.exit->flags.deps;
  if (probe.final_flags().set) used |= probe.final_flags().deps;
  for (int n = 0; n < 15; ++n) {
    const Val& f = *probe.final_register(n);
    if (f.place != n || f.offset != 0 || f.deps != 1ull << n) used |= f.deps;
  }
  for (const Place& p : probe.places)
    if (p.kind == Place::Word)
      if (std::optional<Val> v = probe.final_word(p.where)) used |= v->deps;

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
  } else {
    const FlagVal& ef = pass.exit->flags;
    if (ef.place < 0 || counter_of[static_cast<std::size_t>(ef.place)] < 0 || (ef.deps & ~counter_bits) ||
        ef.deps != (1ull << ef.place))
      return false;
    int counter = counter_of[static_cast<std::size_t>(ef.place)];
    const Plan::Counter& c = plan.counters[static_cast<std::size_t>(counter)];
    if (c.step != 1 && c.step != 0xffffffffu) return false;
    std::uint64_t n = first_change(ef, c.start + ef.offset, c.step, pass.exit->cond, pass.exit->taken,
                                   regs.cpsr() & ~arm::kFlagsMask);
    if (n == 0) return false;
    plan.passes_left = n;
    k.exits = true;
    k.exit_taken = pass.exit->taken;
    k.exit_reversed = ef.reversed;
    k.exit_counter = counter;
    k.exit_op = ef.op;
    k.exit_cond = pass.exit->cond;
    k.exit_offset = ef.offset;
    k.exit_operand = ef.operand;
  }

  // What it read, to know the loop again. The probe's places 0 to 14 are
  // the registers, 15 the flags.
  constexpr int kFlagsPlace = 15;
  k.cpsr = regs.cpsr();
  k.flags_free = !(used & 1ull << kFlagsPlace);
  for (int n = 0; n < 15; ++n) {
    k.regs[n] = regs.reg(n);
    if (!(used & 1ull << n)) k.free_regs |= 1u << n;
  }
  std::vector<std::uint32_t> counter_words;
  for (const Plan::Counter& c : plan.counters)
    if (c.place.kind == Place::Register) k.free_regs |= 1u << c.place.where;
    else counter_words.push_back(c.place.where);
  k.code = pass.code;
  for (const auto& w : pass.memory)
    if (std::find(counter_words.begin(), counter_words.end(), w.first) == counter_words.end()) k.words.push_back(w);
  k.reads = pass.reads;
  k.moving = moving;
  k.plan = plan;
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
