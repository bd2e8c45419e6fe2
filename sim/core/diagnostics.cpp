/*
 * Collects the models' reports, stamped with time and PC, and echoes chosen categories to stderr.
 * Storing and echoing are limited separately: a full store does not stop the echo, and a silenced
 * echo does not stop storing.
 */
#include "core/diagnostics.h"

#include <cstdio>

namespace sim {

const char* Diagnostics::name(Category c) {
  switch (c) {
    case Category::kGuestError: return "guest error";
    case Category::kUnmodelled: return "not modelled";
    case Category::kEvent: return "event";
  }
  return "?";
}

void Diagnostics::set_echo(std::initializer_list<Category> only) {
  echo_mask_ = 0;
  // Each category's enum value is its bit position in the mask that echoes tests.
  for (Category c : only) echo_mask_ |= 1u << static_cast<unsigned>(c);
}

std::vector<Diagnostics::Report> Diagnostics::reports(Category c) const {
  std::vector<Report> out;
  for (const Report& r : reports_)
    if (r.category == c) out.push_back(r);
  return out;
}

std::string Diagnostics::format(const Report& r) const {
  char head[64];
  std::snprintf(head, sizeof head, "[%.6fs pc=0x%08x] ", to_seconds(r.time), r.pc);
  return head + r.source + ": " + name(r.category) + ": " + r.text;
}

void Diagnostics::report(Category category, const std::string& source, const std::string& text) {
  constexpr std::size_t kKept = 10000;  // a runaway guest must not eat the host's memory
  constexpr int kRepeats = 3;           // on the console, the same report again is noise
  Report r{now(), pc(), source, text, category};
  // The key leaves out time, PC and category, so the same text from another PC counts as a repeat.
  // The third echo carries the note and the fourth is silent.
  int seen = ++seen_[source + '\n' + text];
  if (echoes(category) && seen <= kRepeats)
    std::fprintf(stderr, "%s%s\n", format(r).c_str(), seen == kRepeats ? " (again: not shown)" : "");
  if (reports_.size() < kKept) reports_.push_back(std::move(r));
}

}  // namespace sim
