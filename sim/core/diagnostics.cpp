#include "core/diagnostics.h"

#include <cstdio>

namespace sim {

std::string Diagnostics::format(const Report& r) const {
  char head[64];
  std::snprintf(head, sizeof head, "[%.6fs pc=0x%08x] ", to_seconds(r.time), r.pc);
  return head + r.source + ": " + r.text;
}

void Diagnostics::report(const std::string& source, const std::string& text) {
  constexpr std::size_t kKept = 10000;  // a runaway guest must not eat the host's memory
  constexpr int kRepeats = 3;           // on the console, the same report again is noise
  Report r{now(), pc(), source, text};
  int seen = ++seen_[source + '\n' + text];
  if (echo_ && seen <= kRepeats)
    std::fprintf(stderr, "%s%s\n", format(r).c_str(), seen == kRepeats ? " (again: not shown)" : "");
  if (reports_.size() < kKept) reports_.push_back(std::move(r));
}

}  // namespace sim
