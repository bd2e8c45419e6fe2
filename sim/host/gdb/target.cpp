#include "host/gdb/target.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "host/gdb/rsp.h"

namespace sim::host::gdb {

namespace {

constexpr int kSigInt = 2, kSigTrap = 5, kSigAbrt = 6;
constexpr int kSp = 13;

// The registers of other modes, reached by switching to the mode and back;
// -1 stands for the mode's SPSR. System mode shares the user bank.
struct Banked {
  const char* name;
  Mode mode;
  int n;
};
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

std::string build_target_xml() {
  std::ostringstream x;
  x << "<?xml version=\"1.0\"?>\n<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n<target version=\"1.0\">\n"
       "<architecture>arm</architecture>\n<feature name=\"org.gnu.gdb.arm.core\">\n";
  for (int i = 0; i <= 12; ++i) x << "<reg name=\"r" << i << "\" bitsize=\"32\" type=\"uint32\"/>\n";
  x << "<reg name=\"sp\" bitsize=\"32\" type=\"data_ptr\"/>\n<reg name=\"lr\" bitsize=\"32\"/>\n"
       "<reg name=\"pc\" bitsize=\"32\" type=\"code_ptr\"/>\n<reg name=\"cpsr\" bitsize=\"32\"/>\n</feature>\n"
       "<feature name=\"s3cev40.arm.banked\">\n";
  for (const Banked& b : kBanked) {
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
  if (!a || !l || *a > 0xffffffffu || *l > 0xffffffffu) return false;
  addr = static_cast<std::uint32_t>(*a);
  len = static_cast<std::uint32_t>(*l);
  return true;
}

// The widest aligned access at addr with `left` bytes to go: registers are read as the bus reads them.
unsigned unit(std::uint32_t addr, std::uint32_t left) {
  if (addr % 4 == 0 && left >= 4) return 4;
  if (addr % 2 == 0 && left >= 2) return 2;
  return 1;
}

}  // namespace

int Target::register_count() { return kCpsr + 1 + kBankedCount; }

const std::string& Target::target_xml() {
  static const std::string xml = build_target_xml();
  return xml;
}

std::uint32_t Target::read_register(int n) {
  Cpu& cpu = engine_.board().cpu;
  if (n < kCpsr) return cpu.reg(n);
  if (n == kCpsr) return cpu.cpsr();
  const Banked& b = kBanked[n - kCpsr - 1];
  return cpu.banked_reg(b.mode, b.n);
}

bool Target::write_register(int n, std::uint32_t v) {
  if (n < 0 || n >= register_count()) return false;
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

// SDRAM as it is; the modelled registers through their reads without
// effect. Stops at the first address that cannot be read so.
std::string Target::read_memory(std::uint32_t addr, std::uint32_t len) {
  Board& b = engine_.board();
  std::string out;
  std::uint64_t a = addr, end = static_cast<std::uint64_t>(addr) + len;
  while (a < end) {
    auto at = static_cast<std::uint32_t>(a);
    if (const std::uint8_t* p = b.sdram(at)) {
      const Span& sdram = b.description.sdram;
      std::uint64_t sdram_end = static_cast<std::uint64_t>(sdram.base) + sdram.size;
      std::uint64_t n = std::min(end, sdram_end) - a;
      out += to_hex(p, static_cast<std::size_t>(n));
      a += n;
      continue;
    }
    unsigned w = unit(at, static_cast<std::uint32_t>(end - a));
    std::optional<Device::Peek> p = b.bus.peek(at, w);
    if (!p) break;
    std::uint8_t bytes[4];
    for (unsigned i = 0; i < w; ++i) bytes[i] = static_cast<std::uint8_t>(p->value >> (8 * i));
    out += to_hex(bytes, w);
    a += w;
  }
  return out.empty() && len > 0 ? "E01" : out;
}

// SDRAM directly (translations of code made again); a register through
// the bus, as a store of the guest would.
bool Target::write_memory(std::uint32_t addr, const std::vector<std::uint8_t>& bytes) {
  Board& b = engine_.board();
  auto len = static_cast<std::uint32_t>(bytes.size());
  if (len == 0) return true;
  if (std::uint8_t* p = b.sdram(addr, len)) {
    std::memcpy(p, bytes.data(), len);
    b.cpu.flush_code();
    return true;
  }
  for (std::uint32_t i = 0; i < len;) {
    std::uint32_t at = addr + i;
    if (!b.bus.find(at)) return false;
    unsigned w = unit(at, len - i);
    std::uint32_t v = 0;
    for (unsigned k = 0; k < w; ++k) v |= static_cast<std::uint32_t>(bytes[i + k]) << (8 * k);
    b.bus.write(at, v, w);
    i += w;
  }
  return true;
}

// Z/z TYPE,ADDR,KIND: 0 and 1 breakpoints, 2 write, 3 read, 4 access watchpoints.
std::string Target::point(const std::string& packet, bool insert) {
  std::size_t c1 = packet.find(',');
  if (packet.size() < 2 || c1 != 2) return "E01";
  int type = packet[1] - '0';
  std::uint32_t addr = 0, len = 0;
  if (type < 0 || type > 4 || !parse_range(packet.substr(3), addr, len)) return "E01";
  if (type <= 1) len = 0;  // a breakpoint's kind is the instruction's size
  auto key = std::make_tuple(type, addr, len);
  auto it = points_.find(key);
  if (!insert) {
    if (it != points_.end()) {
      engine_.remove(it->second);
      points_.erase(it);
    }
    return "OK";
  }
  if (it != points_.end()) return "OK";
  static const Cpu::Watch kinds[] = {Cpu::Watch::Write, Cpu::Watch::Read, Cpu::Watch::Access};
  int id = type <= 1 ? engine_.add_breakpoint(addr) : engine_.add_watchpoint(addr, len, kinds[type - 2]);
  points_[key] = id;
  return "OK";
}

void Target::release() {
  for (const auto& [key, id] : points_) engine_.remove(id);
  points_.clear();
}

std::string Target::stop_reply(const Cpu::BreakEvent& b) {
  std::string r = signal_reply(kSigTrap);
  if (b.kind == Cpu::BreakEvent::Watchpoint) {
    // Which of ours saw it: the plain kind first, an access watchpoint else.
    const char* what = "awatch";
    for (const auto& [key, id] : points_) {
      auto [type, addr, len] = key;
      bool covers = b.data_address >= addr && b.data_address - addr < len;
      if (covers && type == (b.data_write ? 2 : 3)) what = b.data_write ? "watch" : "rwatch";
    }
    r += std::string(what) + ":" + hex_number(b.data_address) + ";";
  }
  if (b.kind == Cpu::BreakEvent::Request) r = signal_reply(kSigInt);
  Cpu& cpu = engine_.board().cpu;
  r += "0d:" + le32(cpu.reg(kSp)) + ";0f:" + le32(cpu.pc()) + ";";
  return r;
}

std::string Target::interrupted_reply() {
  Cpu::BreakEvent b;
  b.kind = Cpu::BreakEvent::Request;
  return stop_reply(b);
}

std::string Target::board_stopped_reply() { return signal_reply(kSigAbrt); }

std::string Target::features(const std::string& rest) {
  // "target.xml:OFFSET,LENGTH"
  std::size_t colon = rest.find(':');
  if (colon == std::string::npos || rest.substr(0, colon) != "target.xml") return "E00";
  std::uint32_t off = 0, len = 0;
  if (!parse_range(rest.substr(colon + 1), off, len)) return "E01";
  const std::string& xml = target_xml();
  if (off >= xml.size()) return "l";
  std::string part = xml.substr(off, len);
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

Target::Reply Target::monitor(const std::string& command) {
  std::istringstream in(command);
  std::string word;
  in >> word;
  Reply r{"OK", {}, Reply::Answer};
  char text[200];
  if (word == "time") {
    const Cpu& cpu = engine_.board().cpu;
    std::snprintf(text, sizeof text, "virtual time %.9f s, %llu instructions, MCLK %llu Hz\n",
                  to_seconds(engine_.now()), static_cast<unsigned long long>(cpu.instructions()),
                  static_cast<unsigned long long>(engine_.board().mclk.hz()));
    r.output.push_back(text);
  } else if (word == "restart" || word == "reset") {
    engine_.restart();
    engine_.pause();  // the debugger still sees the board halted
    std::snprintf(text, sizeof text, "board restarted: halted at 0x%08x, virtual time 0 (then `maintenance flush register-cache`)\n",
                  engine_.board().cpu.pc());
    r.output.push_back(text);
  } else if (word == "banked") {
    r.output.push_back(banked_table());
  } else if (word == "help" || word.empty()) {
    r.output.push_back(
        "monitor time      virtual time, instructions executed, MCLK\n"
        "monitor restart   a fresh board from the same image, halted at its start\n"
        "monitor banked    the registers of every processor mode\n");
  } else {
    r.output.push_back("unknown monitor command \"" + word + "\"; try `monitor help`\n");
  }
  return r;
}

Target::Reply Target::handle(const std::string& p) {
  auto answer = [](std::string s) { return Reply{std::move(s), {}, Reply::Answer}; };
  if (p.empty()) return answer("");
  Cpu& cpu = engine_.board().cpu;
  auto starts = [&p](const char* prefix) { return p.rfind(prefix, 0) == 0; };
  switch (p[0]) {
    case '?':
      if (engine_.machine().stopped()) return answer(board_stopped_reply());
      return answer(stop_reply(Cpu::BreakEvent{}));
    case 'g': return answer(read_registers());
    case 'G': {
      for (int n = 0; 8 * n + 8 <= static_cast<int>(p.size()) - 1 && n < register_count(); ++n) {
        auto v = parse_le32(p.substr(1 + 8 * static_cast<std::size_t>(n), 8));
        if (!v) return answer("E01");
        write_register(n, *v);
      }
      return answer("OK");
    }
    case 'p': {
      auto n = parse_hex(p.substr(1));
      if (!n || *n >= static_cast<std::uint64_t>(register_count())) return answer("E01");
      return answer(le32(read_register(static_cast<int>(*n))));
    }
    case 'P': {
      std::size_t eq = p.find('=');
      auto n = parse_hex(p.substr(1, eq == std::string::npos ? 0 : eq - 1));
      auto v = eq == std::string::npos ? std::nullopt : parse_le32(p.substr(eq + 1));
      if (!n || !v || !write_register(static_cast<int>(*n), *v)) return answer("E01");
      return answer("OK");
    }
    case 'm': {
      std::uint32_t addr = 0, len = 0;
      if (!parse_range(p.substr(1), addr, len)) return answer("E01");
      return answer(read_memory(addr, std::min<std::uint32_t>(len, 0x1000)));
    }
    case 'M':
    case 'X': {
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
      if (bytes.size() != len) return answer("E01");
      return answer(write_memory(addr, bytes) ? "OK" : "E01");
    }
    case 'Z': return answer(point(p, true));
    case 'z': return answer(point(p, false));
    case 'c':
    case 's':
    case 'C':
    case 'S': {
      // c [ADDR], s [ADDR], C SIG[;ADDR], S SIG[;ADDR]: the signal is not delivered.
      std::string addr = p.substr(1);
      if (p[0] == 'C' || p[0] == 'S') {
        std::size_t semi = addr.find(';');
        addr = semi == std::string::npos ? "" : addr.substr(semi + 1);
      }
      if (!addr.empty()) {
        auto a = parse_hex(addr);
        if (!a) return answer("E01");
        cpu.set_pc(static_cast<std::uint32_t>(*a));
      }
      return Reply{"", {}, (p[0] == 'c' || p[0] == 'C') ? Reply::Continue : Reply::Step};
    }
    case 'D': return Reply{"OK", {}, Reply::Detach};
    case 'k': return Reply{"", {}, Reply::Kill};
    case 'H':
    case 'T': return answer("OK");
    default: break;
  }
  if (starts("qSupported")) return answer("PacketSize=4000;qXfer:features:read+;QStartNoAckMode+;vContSupported+");
  if (starts("qXfer:features:read:")) return answer(features(p.substr(20)));
  if (p == "qAttached") return answer("1");
  if (starts("qSymbol")) return answer("OK");
  if (p == "vCont?") return answer("vCont;c;C;s;S");
  if (starts("vCont;")) {
    // All-stop with one thread: the first action says what to do.
    char a = p.size() > 6 ? p[6] : 'c';
    return Reply{"", {}, (a == 's' || a == 'S') ? Reply::Step : Reply::Continue};
  }
  if (starts("vKill")) return Reply{"OK", {}, Reply::Kill};
  if (starts("qRcmd,")) {
    auto bytes = from_hex(p.substr(6));
    if (!bytes) return answer("E01");
    return monitor(std::string(bytes->begin(), bytes->end()));
  }
  return answer("");
}

}  // namespace sim::host::gdb
