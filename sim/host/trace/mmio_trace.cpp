/*
 * Turns a comma-separated filter into terms once, then tests accesses against them; one matching
 * term is enough, and a filter without terms passes everything. Terms keep their names in lower
 * case, and matches() lowers what it is given before comparing. The constructor checks only the
 * form of a term: whether a name exists is known once names_on() has collected a bus's blocks and
 * registers for check().
 */
#include "host/trace/mmio_trace.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

namespace sim::host {

namespace {
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The short names the blocks were traced under before they took their
// models' names; filters written with them still work.
constexpr struct {
  const char* old_name;
  const char* name;
} kAliases[] = {{"timers", "pwm_timers"}, {"ports", "io_ports"},   {"lcd", "lcd_controller"},
                {"syscfg", "system_regs"}, {"sbus", "system_bus"}, {"memctl", "memory_controller"}};

std::string model_name(const std::string& term) {
  for (const auto& a : kAliases)
    if (term == a.old_name) return a.name;
  return term;
}

// Base 0 takes hex, decimal and octal: "0x10" is 16, "010" is 8. Leftover characters, an empty
// string or a value beyond 32 bits throw, so "0x10-" fails on its empty second half.
std::uint32_t address(const std::string& text) {
  char* end = nullptr;
  unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (text.empty() || *end || v > 0xffffffffull) throw std::invalid_argument("--trace-mmio: not an address: \"" + text + "\"");
  return static_cast<std::uint32_t>(v);
}
}  // namespace

MmioFilter::MmioFilter(const std::string& text) {
  // An empty filter gives no terms, and "a,,b" throws on its middle one. One trailing comma
  // passes, since getline finds nothing more to read after it.
  std::istringstream in(text);
  for (std::string t; std::getline(in, t, ',');) {
    // Spaces go from inside a term too, so "0x10 - 0x20" is still one range.
    t.erase(std::remove_if(t.begin(), t.end(), [](unsigned char c) { return std::isspace(c); }), t.end());
    if (t.empty()) throw std::invalid_argument("--trace-mmio: an empty term in \"" + text + "\"");
    Term term;
    term.text = t;
    // The first character decides: a term that starts with a digit is read as an address, never as
    // a name.
    if (std::isdigit(static_cast<unsigned char>(t[0]))) {
      std::size_t dash = t.find('-');
      term.range = true;
      term.first = address(t.substr(0, dash));
      term.last = dash == std::string::npos ? term.first : address(t.substr(dash + 1));
      if (term.last < term.first) throw std::invalid_argument("--trace-mmio: a range that ends before it begins: " + t);
    } else if (std::size_t dot = t.find('.'); dot != std::string::npos) {
      term.block = model_name(lower(t.substr(0, dot)));
      term.reg = lower(t.substr(dot + 1));
    } else {
      term.either = true;
      term.reg = lower(t);
      // The alias applies to the block only: "lcd" looks for the block "lcd_controller" or a
      // register "lcd".
      term.block = model_name(term.reg);
    }
    terms_.push_back(term);
  }
}

MmioFilter::Names MmioFilter::names_on(const Bus& bus) {
  Names names;
  for (const Device* d : bus.devices()) {
    // The lookup creates the entry, so a block without named registers is still known.
    std::vector<std::string>& regs = names[d->name()];
    // Registers may sit at any byte offset (a byte register of a big-endian bus).
    constexpr std::uint32_t kLongestTable = 0x10000;
    // A register that answers at several offsets is listed once.
    for (std::uint32_t off = 0; off < std::min(d->size(), kLongestTable); ++off)
      if (const char* r = d->register_name(off); r && std::find(regs.begin(), regs.end(), r) == regs.end())
        regs.push_back(r);
  }
  for (const Bus::Ram& r : bus.rams()) names[r.name];
  return names;
}

void MmioFilter::check(const Names& known) const {
  auto has_reg = [](const std::vector<std::string>& regs, const std::string& name) {
    return std::any_of(regs.begin(), regs.end(), [&](const std::string& r) { return lower(r) == name; });
  };
  std::vector<std::string> unknown;
  for (const Term& t : terms_) {
    // Address ranges are not held against the bus.
    if (t.range) continue;
    auto block = known.find(t.block);
    bool found;
    if (t.either)
      found = block != known.end() || std::any_of(known.begin(), known.end(), [&](const auto& b) {
                return has_reg(b.second, t.reg);
              });
    else
      found = block != known.end() && has_reg(block->second, t.reg);
    if (!found) unknown.push_back("\"" + t.text + "\"");
  }
  if (unknown.empty()) return;
  std::string what = "--trace-mmio: nothing is named ";
  for (std::size_t i = 0; i < unknown.size(); ++i) what += (i ? ", " : "") + unknown[i];
  what += ". The blocks (case does not matter), each with its registers:";
  for (const auto& [block, regs] : known) {
    what += "\n  " + block + (regs.empty() ? " (memory)" : ":");
    for (const std::string& r : regs) what += " " + r;
  }
  throw std::invalid_argument(what);
}

bool MmioFilter::matches(std::uint32_t addr, const std::string& block_name, const char* reg) const {
  if (terms_.empty()) return true;
  // Without a register the name is empty, which no lone-name term equals, as its text is never
  // empty.
  std::string block = lower(block_name), name = reg ? lower(reg) : "";
  for (const Term& t : terms_) {
    if (t.range) {
      if (addr >= t.first && addr <= t.last) return true;
    } else if (t.either) {
      if (block == t.block || name == t.reg) return true;
    } else if (block == t.block && name == t.reg) {
      return true;
    }
  }
  return false;
}


}  // namespace sim::host
