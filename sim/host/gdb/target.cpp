/*
 * Carries out GDB remote packets on the engine's board and builds the replies. A packet enters
 * through handle(), which picks a helper by the first letter and then, for the longer names, by
 * prefix; register, memory and point helpers return the finished packet, "E01" when they refuse.
 * Nothing here runs the board on: resuming, detaching and killing are handed back in the reply's
 * `then` for the caller to do. attach() brings in the reverse execution helper and the stop on
 * faults, and release() takes both away along with the points and the kept SDRAM writes.
 */
#include "host/gdb/target.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "host/gdb/rsp.h"

namespace sim::host::gdb {

namespace {

// POSIX signal numbers, sent as two hex digits after the T of a stop reply: kSigSegv, 11, goes out
// as "T0b".
constexpr int kSigInt = 2, kSigIll = 4, kSigTrap = 5, kSigAbrt = 6, kSigSegv = 11;
constexpr int kSp = 13;
constexpr std::uint32_t kArmInstruction = 4;  // a breakpoint's kind: the instruction's size

// The registers of other modes, reached by switching to the mode and back;
// -1 stands for the mode's SPSR. System mode shares the user bank.
struct Banked {
  const char* name;
  Mode mode;
  int n;
};
// The order is part of the protocol: register number n stands for entry n - kCpsr - 1, so 17 is
// r8_usr and 24 is r8_fiq. The XML, the g/G block and p/P all count by it, so a new entry moves
// the number of those after it.
constexpr Banked kBanked[] = {
    {"r8_usr", Mode::Usr, 8},     {"r9_usr", Mode::Usr, 9},     {"r10_usr", Mode::Usr, 10},
    {"r11_usr", Mode::Usr, 11},   {"r12_usr", Mode::Usr, 12},   {"sp_usr", Mode::Usr, 13},
    {"lr_usr", Mode::Usr, 14},    {"r8_fiq", Mode::Fiq, 8},     {"r9_fiq", Mode::Fiq, 9},
    {"r10_fiq", Mode::Fiq, 10},   {"r11_fiq", Mode::Fiq, 11},   {"r12_fiq", Mode::Fiq, 12},
    {"sp_fiq", Mode::Fiq, 13},    {"lr_fiq", Mode::Fiq, 14},    {"spsr_fiq", Mode::Fiq, -1},
    {"sp_irq", Mode::Irq, 13},    {"lr_irq", Mode::Irq, 14},    {"spsr_irq", Mode::Irq, -1},
    {"sp_svc", Mode::Svc, 13},    {"lr_svc", Mode::Svc, 14},    {"spsr_svc", Mode::Svc, -1},
    {"sp_abt", Mode::Abt, 13},    {"lr_abt", Mode::Abt, 14},    {"spsr_abt", Mode::Abt, -1},
    {"sp_und", Mode::Und, 13},    {"lr_und", Mode::Und, 14},    {"spsr_und", Mode::Und, -1},
};
constexpr int kBankedCount = static_cast<int>(std::size(kBanked));
// The modes a CPSR may name. Sys is here though the table above has no entry for it, as its
// registers are those of Usr.
constexpr Mode kModes[] = {Mode::Usr, Mode::Fiq, Mode::Irq, Mode::Svc, Mode::Abt, Mode::Und, Mode::Sys};

// No element carries a regnum, so GDB numbers the registers as they appear: r0-r12, sp, lr and pc
// are 0 to 15, cpsr 16, the banked ones follow from 17. That has to agree with kCpsr and with the
// indexing in read_register().
std::string build_target_xml() {
  std::ostringstream x;
  x << "<?xml version=\"1.0\"?>\n<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n<target version=\"1.0\">\n"
       "<architecture>arm</architecture>\n<feature name=\"org.gnu.gdb.arm.core\">\n";
  for (int i = 0; i <= 12; ++i) x << "<reg name=\"r" << i << "\" bitsize=\"32\" type=\"uint32\"/>\n";
  x << "<reg name=\"sp\" bitsize=\"32\" type=\"data_ptr\"/>\n<reg name=\"lr\" bitsize=\"32\"/>\n"
       "<reg name=\"pc\" bitsize=\"32\" type=\"code_ptr\"/>\n<reg name=\"cpsr\" bitsize=\"32\"/>\n</feature>\n"
       "<feature name=\"s3cev40.arm.banked\">\n";
  for (const Banked& b : kBanked) {
    // An SPSR has n = -1 and gets no type, so GDB shows it as a plain number.
    const char* type = b.n == 13 ? " type=\"data_ptr\"" : b.n == 14 ? " type=\"code_ptr\"" : "";
    x << "<reg name=\"" << b.name << "\" bitsize=\"32\"" << type << " group=\"system\"/>\n";
  }
  x << "</feature>\n</target>\n";
  return x.str();
}

std::string hex_number(std::uint64_t v) {
  char b[20];
  std::snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(v));
  return b;
}

std::string signal_reply(int sig) {
  char b[4];
  std::snprintf(b, sizeof b, "%02x", sig);
  return std::string("T") + b;
}

// "addr,len" in hex.
bool parse_range(const std::string& s, std::uint32_t& addr, std::uint32_t& len) {
  std::size_t comma = s.find(',');
  if (comma == std::string::npos) return false;
  auto a = parse_hex(s.substr(0, comma)), l = parse_hex(s.substr(comma + 1));
  // Checked before narrowing, so that an address such as 100000000 is refused and does not wrap to
  // 0.
  if (!a || !l || *a > 0xffffffffu || *l > 0xffffffffu) return false;
  addr = static_cast<std::uint32_t>(*a);
  len = static_cast<std::uint32_t>(*l);
  return true;
}

// A thread-id of the protocol: -1, 0 or a hex number, or pPID.TID of those.
bool valid_thread_id(const std::string& t) {
  // At most eight digits, a 32-bit id. "p1.-1" is split below into "1" and "-1", and both have to
  // pass; "p1" without a dot is fine too.
  auto one = [](const std::string& part) { return part == "-1" || (parse_hex(part) && part.size() <= 8); };
  if (t.empty() || t[0] != 'p') return one(t);
  std::size_t dot = t.find('.');
  return one(t.substr(1, dot == std::string::npos ? std::string::npos : dot - 1)) &&
         (dot == std::string::npos || one(t.substr(dot + 1)));
}

// The widest aligned access at addr with `left` bytes to go: registers are read as the bus reads them.
unsigned unit(std::uint32_t addr, std::uint32_t left) {
  // Called again for the rest, this walks up to alignment and down again: 7 bytes at 0x1001 go as
  // 1 at 0x1001, 2 at 0x1002 and 4 at 0x1004.
  if (addr % 4 == 0 && left >= 4) return 4;
  if (addr % 2 == 0 && left >= 2) return 2;
  return 1;
}

}  // namespace

// r0-r15 and cpsr make 17, the banked table adds 27: 44 in all.
int Target::register_count() { return kCpsr + 1 + kBankedCount; }

const std::string& Target::target_xml() {
  // Built on the first call and kept, so the pieces GDB fetches one by one come from the same
  // text.
  static const std::string xml = build_target_xml();
  return xml;
}

std::uint32_t Target::read_register(int n) {
  Cpu& cpu = engine_.board().cpu;
  if (n < kCpsr) return cpu.reg(n);
  if (n == kCpsr) return cpu.cpsr();
  // No range check here: n has to be below register_count(), which the callers see to. A larger
  // one would index past the table.
  const Banked& b = kBanked[n - kCpsr - 1];
  return cpu.banked_reg(b.mode, b.n);
}

// A CPSR must name a processor mode: the core ignores one that does not.
bool Target::valid_register_value(int n, std::uint32_t v) const {
  if (n != kCpsr) return true;
  // Only the mode bits are judged; flags and interrupt masks may be anything.
  std::uint32_t mode = v & Cpu::kModeMask;
  return std::any_of(std::begin(kModes), std::end(kModes),
                     [mode](Mode m) { return static_cast<std::uint32_t>(m) == mode; });
}

bool Target::write_register(int n, std::uint32_t v) {
  // The range is tested first, as the value check lets through any number but kCpsr.
  if (n < 0 || n >= register_count() || !valid_register_value(n, v)) return false;
  Cpu& cpu = engine_.board().cpu;
  if (n < kCpsr) cpu.set_reg(n, v);
  else if (n == kCpsr) cpu.set_cpsr(v);
  else cpu.set_banked_reg(kBanked[n - kCpsr - 1].mode, kBanked[n - kCpsr - 1].n, v);
  return true;
}

std::string Target::read_registers() {
  std::string s;
  for (int n = 0; n < register_count(); ++n) s += le32(read_register(n));
  return s;
}

// G: the registers from r0 on, as many as given; nothing is written unless all of them can be.
std::string Target::write_registers(const std::string& hex) {
  std::size_t count = hex.size() / 8;
  // Eight digits a register: 136 digits are r0 to cpsr, 352 the whole set. A part of a register or
  // more than there are is refused.
  if (hex.size() % 8 || count == 0 || count > static_cast<std::size_t>(register_count())) return "E01";
  std::vector<std::uint32_t> values;
  for (std::size_t n = 0; n < count; ++n) {
    auto v = parse_le32(hex.substr(8 * n, 8));
    if (!v || !valid_register_value(static_cast<int>(n), *v)) return "E01";
    values.push_back(*v);
  }
  // The results can be dropped: the count and the values have passed the same checks that
  // write_register() makes.
  for (std::size_t n = 0; n < count; ++n) write_register(static_cast<int>(n), values[n]);
  return "OK";
}

// SDRAM as it is; the modelled registers through their reads without
// effect. Stops at the first address that cannot be read so.
std::string Target::read_memory(std::uint32_t addr, std::uint32_t len) {
  Board& b = engine_.board();
  std::string out;
  // In 64 bits, so that a range ending at the top of the address space works: 4 bytes at
  // 0xfffffffc end at 0x100000000, which 32 bits would turn into 0.
  std::uint64_t a = addr, end = static_cast<std::uint64_t>(addr) + len;
  while (a < end) {
    auto at = static_cast<std::uint32_t>(a);
    if (const std::uint8_t* p = b.sdram(at)) {
      const Span& sdram = b.description.sdram;
      std::uint64_t sdram_end = static_cast<std::uint64_t>(sdram.base) + sdram.size;
      // One copy takes what is left of the request or of SDRAM, whichever is shorter; beyond SDRAM
      // the loop goes on with the bus.
      std::uint64_t n = std::min(end, sdram_end) - a;
      out += to_hex(p, static_cast<std::size_t>(n));
      a += n;
      continue;
    }
    unsigned w = unit(at, static_cast<std::uint32_t>(end - a));
    std::optional<Device::Peek> p = b.bus.peek(at, w);
    if (!p) break;
    std::uint8_t bytes[4];
    // Lowest byte first, the order of the guest's memory: 0x11223344 goes out as 44 33 22 11.
    for (unsigned i = 0; i < w; ++i) bytes[i] = static_cast<std::uint8_t>(p->value >> (8 * i));
    out += to_hex(bytes, w);
    a += w;
  }
  // A read that got somewhere before it stopped answers with the shorter data; the error is for
  // one that failed on its first byte.
  return out.empty() && len > 0 ? "E01" : out;
}

// SDRAM directly (translations of code made again); a register through
// the bus, as a store of the guest would.
bool Target::write_memory(std::uint32_t addr, const std::vector<std::uint8_t>& bytes) {
  Board& b = engine_.board();
  auto len = static_cast<std::uint32_t>(bytes.size());
  if (len == 0) return true;
  // The direct way is for a range that sdram() grants as a whole. Only these bytes are remembered
  // for a restart; register writes are not.
  if (std::uint8_t* p = b.sdram(addr, len)) {
    std::memcpy(p, bytes.data(), len);
    // The core may hold translations of the old code at these addresses and would go on running
    // them.
    b.cpu.flush_code();
    keep_written(addr, bytes);
    return true;
  }
  for (std::uint32_t i = 0; i < len;) {
    std::uint32_t at = addr + i;
    // Looked up before each access. The stores made before an address that nothing answers have
    // already taken effect when this returns false.
    if (!b.bus.find(at)) return false;
    unsigned w = unit(at, len - i);
    std::uint32_t v = 0;
    for (unsigned k = 0; k < w; ++k) v |= static_cast<std::uint32_t>(bytes[i + k]) << (8 * k);
    b.bus.write(at, v, w);
    i += w;
  }
  return true;
}

// Adds bytes the debugger wrote to the runs kept, merged with the runs they
// overlap or touch; the newest bytes win. A run that grows at its end (a
// `load` writing one packet after the other) grows in place.
void Target::keep_written(std::uint32_t addr, const std::vector<std::uint8_t>& bytes) {
  std::uint64_t lo = addr, hi = lo + bytes.size();
  // The only run starting at or before addr that can reach it is the one just before this
  // position, since kept runs neither overlap nor touch. With >= a run that ends exactly at lo
  // counts as touching: one of 16 bytes at 0x100 takes in a write at 0x110.
  auto first = written_.upper_bound(addr);
  if (first != written_.begin() && std::prev(first)->first + std::prev(first)->second.size() >= lo) --first;
  auto last = first;
  std::uint64_t start = lo, end = hi;
  // From here first to last are the runs to merge, and start to end is the span they cover
  // together with the new bytes. <= takes in a run that begins right where the new bytes end.
  while (last != written_.end() && last->first <= hi) {
    start = std::min<std::uint64_t>(start, last->first);
    end = std::max<std::uint64_t>(end, last->first + last->second.size());
    ++last;
  }
  auto place = [start](std::vector<std::uint8_t>& run, std::uint64_t at, const std::vector<std::uint8_t>& b) {
    std::copy(b.begin(), b.end(), run.begin() + static_cast<std::ptrdiff_t>(at - start));
  };
  // A new run is needed when there is nothing to merge with, or when the bytes begin before the
  // first run, as the map's key is the start address and cannot be changed in place.
  if (first == last || first->first != start) {
    // Zeroes do not survive: a gap between the old runs lies inside the new bytes, which are
    // placed last.
    std::vector<std::uint8_t> merged(static_cast<std::size_t>(end - start));
    for (auto it = first; it != last; ++it) place(merged, it->first, it->second);
    first = written_.erase(first, last);
    first = written_.emplace_hint(first, static_cast<std::uint32_t>(start), std::move(merged));
  } else {
    // Never shrinks the run, as end is at least its own end. The later runs are copied in before
    // they are erased.
    first->second.resize(static_cast<std::size_t>(end - start));
    for (auto it = std::next(first); it != last; ++it) place(first->second, it->first, it->second);
    written_.erase(std::next(first), last);
  }
  // After the old runs, so that the newest bytes win where they overlap.
  place(first->second, lo, bytes);
}

// Goes around write_memory(), which would change written_ through keep_written() while it is being
// walked. One flush at the end does for all the runs.
void Target::restore_written() {
  Board& b = engine_.board();
  for (const auto& [addr, bytes] : written_)
    if (std::uint8_t* p = b.sdram(addr, static_cast<std::uint32_t>(bytes.size())))
      std::memcpy(p, bytes.data(), bytes.size());
  b.cpu.flush_code();
}

// Z/z TYPE,ADDR,KIND: 0 and 1 breakpoints, 2 write, 3 read, 4 access watchpoints.
std::string Target::point(const std::string& packet, bool insert) {
  std::size_t c1 = packet.find(',');
  // The type is a single digit, so the comma has to be the third character: "Z0,8000,4" is type 0
  // at 0x8000, kind 4.
  if (packet.size() < 2 || c1 != 2) return "E01";
  int type = packet[1] - '0';
  std::uint32_t addr = 0, len = 0;
  if (type < 0 || type > 4 || !parse_range(packet.substr(3), addr, len)) return "E01";
  if (type <= 1) {
    // The core runs ARM code only: a breakpoint elsewhere, or for a Thumb instruction, would never be hit.
    if (addr % kArmInstruction != 0 || len != kArmInstruction) return "E01";
    // The kind has done its work; 0 keeps the key to type and address, and keeps breakpoints out
    // of the range test in stop_reply().
    len = 0;
  } else if (len == 0 || std::uint64_t{addr} + len > std::uint64_t{1} << 32) {
    return "E01";
  }
  auto key = std::make_tuple(type, addr, len);
  auto it = points_.find(key);
  // Repeats do no harm: taking off a point that is not there is OK, and one set twice keeps its
  // single engine id, so one z removes it.
  if (!insert) {
    if (it != points_.end()) {
      engine_.remove(it->second);
      points_.erase(it);
    }
    return "OK";
  }
  if (it != points_.end()) return "OK";
  // Indexed by type - 2, so in the order of the protocol's types 2, 3 and 4.
  static const Cpu::Watch kinds[] = {Cpu::Watch::Write, Cpu::Watch::Read, Cpu::Watch::Access};
  int id = type <= 1 ? engine_.add_breakpoint(addr) : engine_.add_watchpoint(addr, len, kinds[type - 2]);
  points_[key] = id;
  return "OK";
}

void Target::attach() {
  engine_.set_catch_faults(true);
  // The callback lets Reverse word its stops like those of a forward run. It holds this Target,
  // which owns the Reverse.
  reverse_ = std::make_unique<Reverse>(engine_, [this](const Cpu::BreakEvent& b) { return stop_reply(b); });
}

void Target::release() {
  // The engine knows the points by id alone, so they come off before the map that holds the ids is
  // cleared.
  for (const auto& [key, id] : points_) engine_.remove(id);
  points_.clear();
  written_.clear();
  engine_.set_catch_faults(false);
  reverse_.reset();
}

// Builds "Tss" plus what GDB would otherwise ask for next. SIGTRAP is the default, for breakpoints
// and steps; a watchpoint adds its address, while an interrupt or a fault replaces the signal. The
// event gives the reason, but sp and pc are read from the core, so this has to be called while the
// board stands at the stop.
std::string Target::stop_reply(const Cpu::BreakEvent& b) {
  if (reverse_) reverse_->stopped();
  std::string r = signal_reply(kSigTrap);
  if (b.kind == Cpu::BreakEvent::Watchpoint) {
    // Which of ours saw it: the plain kind first, an access watchpoint else.
    const char* what = "awatch";
    for (const auto& [key, id] : points_) {
      auto [type, addr, len] = key;
      // Written as a difference, so that a range up to the top of the address space does not
      // overflow. With 4 bytes at 0x1000, an access at 0x1003 gives 3 and is covered, one at
      // 0x1004 gives 4 and is not.
      bool covers = b.data_address >= addr && b.data_address - addr < len;
      if (covers && type == (b.data_write ? 2 : 3)) what = b.data_write ? "watch" : "rwatch";
    }
    r += std::string(what) + ":" + hex_number(b.data_address) + ";";
  }
  if (b.kind == Cpu::BreakEvent::Request) r = signal_reply(kSigInt);
  // An undefined instruction becomes "T04", a prefetch or data abort "T0b".
  if (b.kind == Cpu::BreakEvent::Fault) r = signal_reply(b.fault == FaultKind::Undefined ? kSigIll : kSigSegv);
  Cpu& cpu = engine_.board().cpu;
  // Register numbers in hex: 0d is 13, sp, and 0f is 15, pc. GDB can show where it is without
  // another round trip.
  r += "0d:" + le32(cpu.reg(kSp)) + ";0f:" + le32(cpu.pc()) + ";";
  return r;
}

std::string Target::stop_note(const Cpu::BreakEvent& b) {
  if (b.kind != Cpu::BreakEvent::Fault) return "";
  char text[160];
  switch (b.fault) {
    case FaultKind::Undefined:
      std::snprintf(text, sizeof text, "undefined instruction at 0x%08x\n", b.pc);
      break;
    case FaultKind::PrefetchAbort:
      std::snprintf(text, sizeof text, "prefetch abort: no memory to run at 0x%08x\n", b.pc);
      break;
    case FaultKind::DataAbort:
      std::snprintf(text, sizeof text, "data abort: %s 0x%08x, which no memory or register answers, at 0x%08x\n",
                    b.data_write ? "write to" : "read of", b.data_address, b.pc);
      break;
  }
  return std::string(text) + "(continue: the core takes the exception, as without the debugger)\n";
}

// An interrupt has no event from the core, so one of kind Request is made up; it comes out as
// "T02" with sp and pc.
std::string Target::interrupted_reply() {
  Cpu::BreakEvent b;
  b.kind = Cpu::BreakEvent::Request;
  return stop_reply(b);
}

std::string Target::board_stopped_reply() { return signal_reply(kSigAbrt); }

// The same signal as for a board that stopped for good, but with sp and pc, so that GDB can show
// the place of the trap at once.
std::string Target::fatal_reply() {
  Cpu& cpu = engine_.board().cpu;
  return signal_reply(kSigAbrt) + "0d:" + le32(cpu.reg(kSp)) + ";0f:" + le32(cpu.pc()) + ";";
}

std::string Target::fatal_note() {
  std::string note = "the firmware is in a fatal trap: " + engine_.machine().console().fatal() + "\n";
  if (const auto& taken = engine_.board().cpu.last_exception()) {
    char where[120];
    std::snprintf(where, sizeof where, "it came from the %s taken at 0x%08x (`bt` shows the way)\n",
                  exception_name(taken->exception), taken->pc);
    note += where;
  }
  return note;
}

std::string Target::features(const std::string& rest) {
  // "target.xml:OFFSET,LENGTH"
  std::size_t colon = rest.find(':');
  // E00 says that there is no such document, E01 that the range is malformed.
  if (colon == std::string::npos || rest.substr(0, colon) != "target.xml") return "E00";
  std::uint32_t off = 0, len = 0;
  if (!parse_range(rest.substr(colon + 1), off, len)) return "E01";
  const std::string& xml = target_xml();
  if (off >= xml.size()) return "l";
  std::string part = xml.substr(off, len);
  // 'm' says that more follows, 'l' that this is the last piece. Of a text of 5000 bytes, a read
  // of 0x1000 at 0 gives "m" and 4096 bytes, the next one at 0x1000 "l" and 904.
  return (off + part.size() >= xml.size() ? "l" : "m") + part;
}

std::string Target::banked_table() {
  std::ostringstream o;
  char line[64];
  for (const Banked& b : kBanked) {
    std::snprintf(line, sizeof line, "%-9s 0x%08x\n", b.name, engine_.board().cpu.banked_reg(b.mode, b.n));
    o << line;
  }
  return o.str();
}

// c [ADDR], s [ADDR], C SIG[;ADDR], S SIG[;ADDR]: the signal is not delivered.
Target::Reply Target::resume(const std::string& p) {
  std::string addr = p.substr(1);
  if (p[0] == 'C' || p[0] == 'S') {
    std::size_t semi = addr.find(';');
    // The signal has to be there and be hex, then it is dropped: "C05;8000" leaves "8000" as the
    // address, "C05" leaves none.
    if (!parse_hex(addr.substr(0, semi)) || semi == 0) return {"E01", {}, Reply::Answer};
    addr = semi == std::string::npos ? "" : addr.substr(semi + 1);
  }
  if (!addr.empty()) {
    auto a = parse_hex(addr);
    if (!a || *a > 0xffffffffu) return {"E01", {}, Reply::Answer};
    // The pc moves now, before the caller acts on `then`, so the run starts at the new address.
    engine_.board().cpu.set_pc(static_cast<std::uint32_t>(*a));
  }
  return Reply{"", {}, (p[0] == 'c' || p[0] == 'C') ? Reply::Continue : Reply::Step};
}

// vCont;ACTION[:THREAD]...: continue or step, with or without a signal (not
// delivered). There is one thread, so the first action says what it does;
// an action this stub does not offer, or a malformed one, is refused.
Target::Reply Target::resume_actions(const std::string& actions) {
  Reply refused{"E01", {}, Reply::Answer};
  if (actions.size() < 2 || actions[0] != ';') return refused;
  std::optional<Reply::Then> then;
  std::size_t at = 1;
  // <= and not <, so that a trailing ';' yields one more, empty item and is refused: ";c;" fails,
  // while ";s:1;c" is a step whose second action is checked but not followed.
  while (at <= actions.size()) {
    std::size_t semi = std::min(actions.find(';', at), actions.size());
    std::string item = actions.substr(at, semi - at);
    at = semi + 1;
    std::size_t colon = std::min(item.find(':'), item.size());
    std::string action = item.substr(0, colon);
    if (colon < item.size() && !valid_thread_id(item.substr(colon + 1))) return refused;
    bool plain = action == "c" || action == "s";
    // A letter and one or two hex digits, as in C05.
    bool signalled = action.size() >= 2 && action.size() <= 3 && (action[0] == 'C' || action[0] == 'S') &&
                     parse_hex(action.substr(1));
    if (!plain && !signalled) return refused;
    if (!then) then = (action[0] == 's' || action[0] == 'S') ? Reply::Step : Reply::Continue;
  }
  // Set by now: the loop runs at least once, and a pass that does not refuse leaves a choice
  // behind.
  return Reply{"", {}, *then};
}

// The single-letter commands return from the switch; what falls out of it is matched by name
// below, and an empty answer tells GDB that a packet is not supported.
Target::Reply Target::handle(const std::string& p) {
  auto answer = [](std::string s) { return Reply{std::move(s), {}, Reply::Answer}; };
  if (p.empty()) return answer("");
  auto starts = [&p](const char* prefix) { return p.rfind(prefix, 0) == 0; };
  switch (p[0]) {
    case '?':
      if (engine_.machine().stopped()) return answer(board_stopped_reply());
      return answer(stop_reply(Cpu::BreakEvent{}));
    case 'g': return answer(read_registers());
    case 'G': return answer(write_registers(p.substr(1)));
    case 'p': {
      auto n = parse_hex(p.substr(1));
      // read_register() relies on this check.
      if (!n || *n >= static_cast<std::uint64_t>(register_count())) return answer("E01");
      return answer(le32(read_register(static_cast<int>(*n))));
    }
    case 'P': {
      std::size_t eq = p.find('=');
      // The number is plain hex, the value in the guest's byte order: "P10=" addresses register
      // 16, cpsr. Without '=' the value is missing and the packet is refused.
      auto n = parse_hex(p.substr(1, eq == std::string::npos ? 0 : eq - 1));
      auto v = eq == std::string::npos ? std::nullopt : parse_le32(p.substr(eq + 1));
      bool known = n && *n < static_cast<std::uint64_t>(register_count());
      if (!known || !v || !write_register(static_cast<int>(*n), *v)) return answer("E01");
      return answer("OK");
    }
    case 'm': {
      std::uint32_t addr = 0, len = 0;
      if (!parse_range(p.substr(1), addr, len)) return answer("E01");
      // Two digits a byte: 0x1000 bytes make 0x2000 digits, within the PacketSize announced below.
      // GDB asks again for the rest.
      return answer(read_memory(addr, std::min<std::uint32_t>(len, 0x1000)));
    }
    case 'M':
    case 'X': {
      // The first colon ends the header, which is hex; the raw data of an X may hold more of them.
      // An X of length 0, by which GDB probes for the command, writes nothing and is answered OK.
      std::size_t colon = p.find(':');
      std::uint32_t addr = 0, len = 0;
      if (colon == std::string::npos || !parse_range(p.substr(1, colon - 1), addr, len)) return answer("E01");
      std::vector<std::uint8_t> bytes;
      if (p[0] == 'M') {
        auto b = from_hex(p.substr(colon + 1));
        if (!b) return answer("E01");
        bytes = std::move(*b);
      } else {
        bytes.assign(p.begin() + static_cast<std::ptrdiff_t>(colon) + 1, p.end());
      }
      // A packet whose data does not match its length is refused before anything is written.
      if (bytes.size() != len) return answer("E01");
      return answer(write_memory(addr, bytes) ? "OK" : "E01");
    }
    case 'Z': return answer(point(p, true));
    case 'z': return answer(point(p, false));
    case 'c':
    case 's':
    case 'C':
    case 'S': return resume(p);
    case 'D': return Reply{"OK", {}, Reply::Detach};
    case 'k': return Reply{"", {}, Reply::Kill};
    case 'H':
    case 'T': return answer("OK");
    default: break;
  }
  if (starts("qSupported"))
    return answer("PacketSize=4000;qXfer:features:read+;QStartNoAckMode+;vContSupported+;ReverseStep+;ReverseContinue+");
  // Reverse exists only while a debugger is attached. It sees the packet before the names below
  // and passes on what is not its own by returning nothing.
  if (reverse_)
    if (std::optional<std::string> back = reverse_->handle(p)) return answer(*back);
  if (starts("qXfer:features:read:")) return answer(features(p.substr(20)));
  // "1" says that the board was there before GDB came, so GDB detaches from it on quitting and
  // does not kill it.
  if (p == "qAttached") return answer("1");
  if (starts("qSymbol")) return answer("OK");
  // GDB uses vCont only when all four actions are offered.
  if (p == "vCont?") return answer("vCont;c;C;s;S");
  // The ';' stays at the front for resume_actions(); a bare vCont arrives there as an empty string
  // and is refused.
  if (starts("vCont;") || p == "vCont") return resume_actions(p.substr(5));
  if (starts("vKill")) return Reply{"OK", {}, Reply::Kill};
  if (starts("qRcmd,")) {
    auto bytes = from_hex(p.substr(6));
    if (!bytes) return answer("E01");
    return monitor(std::string(bytes->begin(), bytes->end()));
  }
  return answer("");
}

}  // namespace sim::host::gdb
