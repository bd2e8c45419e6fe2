#include "host/trace/coverage.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

namespace sim::host {

Coverage::Coverage(Engine& e) : engine_(e), self_(std::make_shared<Coverage*>(this)) {
  attach(e.machine());
  e.on_restart([self = self_](Machine& m) {
    if (!*self) return;
    (*self)->settle();
    (*self)->running_ = false;
    (*self)->attach(m);
  });
}

Coverage::~Coverage() { *self_ = nullptr; }

void Coverage::attach(Machine& m) {
  m.board().cpu.on_block([self = self_](std::uint32_t pc, std::uint32_t length) {
    if (*self) (*self)->block(pc, length);
  });
}

void Coverage::settle() {
  if (!running_) return;
  std::uint64_t now = engine_.board().cpu.instructions();
  // A skipped wait ran its block many times over: it counts once here. A
  // count that went back (a snapshot loaded) ran nothing of the block.
  std::uint64_t ran = now > entered_ ? std::min<std::uint64_t>(now - entered_, length_) : 0;
  if (ran) ++stretches_[std::uint64_t{pc_} << 32 | ran];
  entered_ = now;
}

void Coverage::block(std::uint32_t pc, std::uint32_t length) {
  settle();
  pc_ = pc;
  length_ = length;
  running_ = true;
}

std::uint64_t Coverage::hits(std::uint32_t addr) {
  settle();
  for (const auto& [key, n] : stretches_) {
    auto pc = static_cast<std::uint32_t>(key >> 32);
    auto ran = static_cast<std::uint32_t>(key);
    for (std::uint32_t i = 0; i < ran; ++i) hits_[pc + 4 * i] += n;
  }
  stretches_.clear();
  auto it = hits_.find(addr);
  return it == hits_.end() ? 0 : it->second;
}

std::string Coverage::lcov(const LineTable& table, const std::string& test) {
  hits(0);  // every stretch into hits_
  // Per file: each line's count is the most any of its instructions ran.
  std::map<int, std::map<int, std::uint64_t>> lines;
  for (const LineTable::Row& r : table.rows()) {
    std::uint64_t most = 0;
    for (std::uint32_t a = r.begin & ~3u; a < r.end; a += 4) {
      auto it = hits_.find(a);
      if (it != hits_.end()) most = std::max(most, it->second);
    }
    std::uint64_t& l = lines[r.file][r.line];
    l = std::max(l, most);
  }
  std::map<int, std::vector<const LineTable::Function*>> functions;
  for (const LineTable::Function& f : table.functions()) functions[f.file].push_back(&f);

  std::string out;
  for (const auto& [file, counts] : lines) {
    // The toolchain's libraries come with lines of sources that are not here: not the firmware's.
    if (!std::filesystem::exists(table.files()[static_cast<std::size_t>(file)])) continue;
    out += "TN:" + test + "\nSF:" + table.files()[static_cast<std::size_t>(file)] + "\n";
    std::set<std::string> named;  // lcov wants each function name once in a file
    std::size_t found = 0, hit = 0;
    std::string fnda;
    for (const LineTable::Function* f : functions[file]) {
      if (!named.insert(f->name).second) continue;
      std::uint64_t n = hits_.count(f->low) ? hits_[f->low] : 0;
      out += "FN:" + std::to_string(f->line) + "," + f->name + "\n";
      fnda += "FNDA:" + std::to_string(n) + "," + f->name + "\n";
      ++found;
      hit += n > 0;
    }
    out += fnda + "FNF:" + std::to_string(found) + "\nFNH:" + std::to_string(hit) + "\n";
    std::size_t lh = 0;
    for (const auto& [line, n] : counts) {
      out += "DA:" + std::to_string(line) + "," + std::to_string(n) + "\n";
      lh += n > 0;
    }
    out += "LF:" + std::to_string(counts.size()) + "\nLH:" + std::to_string(lh) + "\nend_of_record\n";
  }
  return out;
}

}  // namespace sim::host
