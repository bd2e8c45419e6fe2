/*
 * Charges executed instructions to call stacks: at each block start, what ran since the last one
 * goes to the innermost frame, and only then is the stack adjusted. The stacks form a tree, so a
 * call path that comes again adds to the same node. The callbacks share a pointer that the
 * destructor nulls, so they may outlive the profile.
 */
#include "host/trace/profile.h"

namespace sim::host {

Profile::Profile(Engine& e, const LineTable& table)
    : engine_(e), table_(table), self_(std::make_shared<Profile*>(this)), nodes_{{-1, -1, 0}} {
  // Instructions run before the profile existed are not charged.
  counted_ = e.board().cpu.instructions();
  attach(e.machine());
  e.on_restart([self = self_](Machine& m) {
    if (!*self) return;
    Profile& p = **self;
    // The tree stays, so cycles from before and after a restart add up.
    p.stack_.clear();
    p.counted_ = 0;
    p.attach(m);
  });
}

Profile::~Profile() { *self_ = nullptr; }

void Profile::attach(Machine& m) {
  m.board().cpu.on_block([self = self_](std::uint32_t pc, std::uint32_t) {
    if (*self) (*self)->block(pc);
  });
}

int Profile::function_of(std::uint32_t pc) {
  auto it = function_cache_.find(pc);
  if (it != function_cache_.end()) return it->second;
  const LineTable::Function* f = table_.function_at(pc);
  // The index is the pointer's distance from the table's first function; a miss is cached as -1
  // too.
  int n = f ? static_cast<int>(f - table_.functions().data()) : -1;
  function_cache_.emplace(pc, n);
  return n;
}

int Profile::child(int node, int function) {
  // The size before the push is the index the new node will get.
  auto [it, fresh] = children_.try_emplace({node, function}, static_cast<int>(nodes_.size()));
  if (fresh) nodes_.push_back({node, function, 0});
  return it->second;
}

// What ran since the last look belongs to the stack as it was.
void Profile::settle() {
  Cpu& cpu = engine_.board().cpu;
  std::uint64_t now = cpu.instructions();
  // With an empty stack the instructions count as seen but are charged to no node.
  if (now > counted_ && !stack_.empty())
    nodes_[static_cast<std::size_t>(stack_.back().node)].cycles += (now - counted_) * cpu.cycles_per_instruction();
  counted_ = now;
}

void Profile::block(std::uint32_t pc) {
  settle();
  int f = function_of(pc);
  bool entry = f >= 0 && table_.functions()[static_cast<std::size_t>(f)].low == pc;
  // A block at the function's own first instruction goes on, so recursion gets a new frame.
  if (!stack_.empty() && stack_.back().function == f && !entry) return;
  if (entry) {
    std::uint32_t lr = engine_.board().cpu.reg(14);
    if (!stack_.empty() && (stack_.back().lr == lr || stack_.size() >= kMaxDepth)) stack_.pop_back();  // a tail call
    int parent = stack_.empty() ? 0 : stack_.back().node;
    stack_.push_back({child(parent, f), f, lr});
    return;
  }
  // A return to a function further down, or a jump the stack cannot explain.
  for (std::size_t i = stack_.size(); i-- > 0;)
    if (stack_[i].function == f) {
      stack_.resize(i + 1);
      return;
    }
  // The new frame replaces the innermost one and inherits its link register: from "main;a", a jump
  // into the middle of b gives "main;b".
  std::uint32_t lr = stack_.empty() ? 0 : stack_.back().lr;
  if (!stack_.empty()) stack_.pop_back();
  int parent = stack_.empty() ? 0 : stack_.back().node;
  stack_.push_back({child(parent, f), f, lr});
}

std::string Profile::folded() {
  settle();
  std::string out;
  for (std::size_t n = 1; n < nodes_.size(); ++n) {
    if (nodes_[n].cycles == 0) continue;
    std::vector<int> path;
    for (int at = static_cast<int>(n); at > 0; at = nodes_[static_cast<std::size_t>(at)].parent)
      path.push_back(nodes_[static_cast<std::size_t>(at)].function);
    std::string line;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
      if (!line.empty()) line += ';';
      line += *it < 0 ? "[unknown]" : table_.functions()[static_cast<std::size_t>(*it)].name;
    }
    out += line + " " + std::to_string(nodes_[n].cycles) + "\n";
  }
  return out;
}

}  // namespace sim::host
