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
  Report r{now(), pc(), source, text};
  if (echo_) std::fprintf(stderr, "%s\n", format(r).c_str());
  if (reports_.size() < kKept) reports_.push_back(std::move(r));
}

}  // namespace sim
