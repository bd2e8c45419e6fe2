#pragma once
// Where models report what a real board would silently do wrong: accesses to
// unknown registers, unsupported settings, protocol errors. Each report carries
// the virtual time and the PC of the guest code that caused it, and a category
// by which the reports can be told apart and filtered.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/time.h"

namespace sim {

class Diagnostics {
 public:
  enum class Category : unsigned {
    // The guest did what the hardware does not allow or what goes wrong on it:
    // a write to a read-only register, an unknown offset, a protocol error,
    // a setting that cannot work.
    kGuestError,
    // The guest uses something the model does not model (or models on an
    // assumption the sources do not confirm).
    kUnmodelled,
    // Something the board did that a user wants to know of (a watchdog reset).
    kEvent,
  };
  static const char* name(Category c);

  struct Report {
    Time time;
    std::uint32_t pc;
    std::string source;
    std::string text;
    Category category = Category::kGuestError;
  };

  void set_context(std::function<Time()> now, std::function<std::uint32_t()> pc) {
    now_ = std::move(now);
    pc_ = std::move(pc);
  }
  // Which reports are also written to stderr as they come: all, none, or only
  // those of the given categories. Every report is kept either way.
  void set_echo(bool echo) { echo_mask_ = echo ? ~0u : 0u; }
  void set_echo(std::initializer_list<Category> only);
  bool echoes(Category c) const { return echo_mask_ >> static_cast<unsigned>(c) & 1; }

  void report(Category category, const std::string& source, const std::string& text);
  // An access or instruction the board cannot serve: a guest error.
  void report(const std::string& source, const std::string& text) { report(Category::kGuestError, source, text); }

  const std::vector<Report>& reports() const { return reports_; }
  // The reports kept of one category, in order.
  std::vector<Report> reports(Category c) const;
  std::string format(const Report& r) const;
  std::uint32_t pc() const { return pc_ ? pc_() : 0; }
  Time now() const { return now_ ? now_() : 0; }

 private:
  std::function<Time()> now_;
  std::function<std::uint32_t()> pc_;
  std::vector<Report> reports_;
  std::unordered_map<std::string, int> seen_;
  unsigned echo_mask_ = ~0u;
};

}  // namespace sim
