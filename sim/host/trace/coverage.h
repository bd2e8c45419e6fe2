#pragma once
// Which firmware instructions ran, and how often, over a whole session (every
// board the engine boots): an lcov tracefile of source lines and functions
// that genhtml renders and `lcov -a` merges with other runs'.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/engine.h"
#include "host/trace/line_table.h"

namespace sim::host {

class Coverage {
 public:
  explicit Coverage(Engine& e);
  ~Coverage();
  Coverage(const Coverage&) = delete;
  Coverage& operator=(const Coverage&) = delete;

  // Runs of the instruction at `addr` so far.
  std::uint64_t hits(std::uint32_t addr);
  // The tracefile: one record per source file of the table, `test` its TN.
  std::string lcov(const LineTable& table, const std::string& test);

 private:
  void attach(Machine& m);
  void block(std::uint32_t pc, std::uint32_t length);
  void settle();  // the block running now counted as far as it ran

  Engine& engine_;
  std::shared_ptr<Coverage*> self_;
  // Runs of each stretch: key (first instruction << 32 | instructions run), as the hook sees them.
  std::unordered_map<std::uint64_t, std::uint64_t> stretches_;
  std::unordered_map<std::uint32_t, std::uint64_t> hits_;  // per instruction, from the stretches
  std::uint32_t pc_ = 0, length_ = 0;
  std::uint64_t entered_ = 0;  // the instruction count when the running block began
  bool running_ = false;
};

}  // namespace sim::host
