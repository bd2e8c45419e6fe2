#pragma once
// Where models report what a real board would silently do wrong: accesses to
// unknown registers, unsupported settings, protocol errors. Each report carries
// the virtual time and the PC of the guest code that caused it.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/time.h"

namespace sim {

class Diagnostics {
 public:
  struct Report {
    Time time;
    std::uint32_t pc;
    std::string source;
    std::string text;
  };

  void set_context(std::function<Time()> now, std::function<std::uint32_t()> pc) {
    now_ = std::move(now);
    pc_ = std::move(pc);
  }
  void set_echo(bool echo) { echo_ = echo; }
  void report(const std::string& source, const std::string& text);
  const std::vector<Report>& reports() const { return reports_; }
  std::string format(const Report& r) const;
  std::uint32_t pc() const { return pc_ ? pc_() : 0; }
  Time now() const { return now_ ? now_() : 0; }

 private:
  std::function<Time()> now_;
  std::function<std::uint32_t()> pc_;
  std::vector<Report> reports_;
  std::unordered_map<std::string, int> seen_;
  bool echo_ = true;
};

}  // namespace sim
