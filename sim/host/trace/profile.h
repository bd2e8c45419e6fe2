#pragma once
// Where the firmware spends its time, in virtual cycles (instructions times
// the cycle model's cycles each), by call stack: folded stacks, one line per
// stack ("main;menuCrono;lcd_puts 1234"), as flame-graph tools and
// speedscope read them. The stack is followed from the blocks that run: a
// block at a function's first instruction is a call (or, with the link
// register unchanged, a tail call), a block in a function further down the
// stack a return to it; an interrupt handler stands on the code it interrupted.
// Skipped waits count as the instructions they stand for.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/engine.h"
#include "host/trace/line_table.h"

namespace sim::host {

class Profile {
 public:
  Profile(Engine& e, const LineTable& table);
  ~Profile();
  Profile(const Profile&) = delete;
  Profile& operator=(const Profile&) = delete;

  // Deeper than this, a call replaces the innermost frame instead.
  static constexpr std::size_t kMaxDepth = 256;

  std::string folded();

 private:
  void attach(Machine& m);
  void block(std::uint32_t pc);
  void settle();
  int function_of(std::uint32_t pc);
  int child(int node, int function);

  Engine& engine_;
  const LineTable& table_;
  std::shared_ptr<Profile*> self_;
  struct Node {
    int parent, function;  // function -1: code no function of the table holds
    std::uint64_t cycles;
  };
  std::vector<Node> nodes_;  // a tree of stacks; node 0 is the root
  std::map<std::pair<int, int>, int> children_;
  struct Frame {
    int node, function;
    std::uint32_t lr;  // the link register when it was entered
  };
  std::vector<Frame> stack_;
  std::unordered_map<std::uint32_t, int> function_cache_;
  std::uint64_t counted_ = 0;  // the instruction count already shared out
};

}  // namespace sim::host
