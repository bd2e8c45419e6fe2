// --vcd: the board's pins and lines as a logic analyser records them, read
// back from the dump: a console byte bit by bit, a key press, the pending line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/files.h"

namespace {

std::string scratch(const std::string& name) { return testfiles::scratch(TEST_OUTPUT_DIR, "vcd_" + name); }

int run(const std::string& args, std::string* output) {
  testfiles::Outcome r = testfiles::run_command(std::string(SIM_PROGRAM) + " " + args + " 2>&1 </dev/null");
  *output = r.output;
  return r.status;
}

// Each signal ("scope.name") with its values in time order, times in ns.
struct Change {
  std::uint64_t t;
  std::uint32_t v;
};
using Dump = std::map<std::string, std::vector<Change>>;

Dump parse_vcd(const std::string& path, std::string* timescale) {
  std::ifstream in(path);
  std::map<std::string, std::string> names;  // code -> scope.name
  std::vector<std::string> scopes;
  Dump d;
  std::string word;
  std::uint64_t t = 0;
  while (in >> word) {
    if (word == "$scope") {
      std::string kind, name;
      in >> kind >> name >> word;
      scopes.push_back(name);
    } else if (word == "$upscope") {
      in >> word;
      scopes.pop_back();
    } else if (word == "$var") {
      std::string type, width, code, name;
      in >> type >> width >> code >> name;
      while (in >> word && word != "$end") {
      }
      names[code] = scopes.back() + "." + name;
    } else if (word == "$timescale") {
      in >> *timescale >> word;
    } else if (word[0] == '$') {
      if (word != "$dumpvars" && word != "$end")
        while (in >> word && word != "$end") {
        }
    } else if (word[0] == '#') {
      t = std::stoull(word.substr(1));
    } else if (word[0] == 'b') {
      std::string code;
      in >> code;
      d[names[code]].push_back({t, static_cast<std::uint32_t>(std::stoul(word.substr(1), nullptr, 2))});
    } else if (word[0] == '0' || word[0] == '1') {
      d[names[word.substr(1)]].push_back({t, static_cast<std::uint32_t>(word[0] - '0')});
    }
  }
  return d;
}

// The signal's value at time t.
std::uint32_t at(const std::vector<Change>& s, double t) {
  std::uint32_t v = s.empty() ? 0 : s.front().v;
  for (const Change& c : s) {
    if (static_cast<double>(c.t) > t) break;
    v = c.v;
  }
  return v;
}

// Bytes of an 8N1 line at `baud`, sampled in the middle of each bit.
std::string decode_uart(const std::vector<Change>& line, double baud) {
  const double bit = 1e9 / baud;
  std::string out;
  for (std::size_t i = 1; i < line.size(); ++i) {
    const Change& c = line[i];
    if (c.v != 0 || at(line, static_cast<double>(c.t) - 1) != 1) continue;
    double start = static_cast<double>(c.t);
    unsigned byte = 0;
    for (int b = 0; b < 8; ++b) byte |= at(line, start + (1.5 + b) * bit) << b;
    if (at(line, start + 9.5 * bit) != 1) continue;  // no stop bit: not a frame start
    out += static_cast<char>(byte);
    while (i + 1 < line.size() && static_cast<double>(line[i + 1].t) < start + 9.5 * bit) ++i;
  }
  return out;
}

TEST(Vcd, ConsoleByteAndKeyPressAppearAtTheirTimes) {
  std::string script = scratch("script.txt");
  std::ofstream(script) << "6s uart \"1\"\n"
                           "6.5s key 5 200ms\n"
                           "7.2s quit\n";
  std::string vcd = scratch("trace.vcd"), out;
  ASSERT_EQ(run("--headless --serial none --script " + script + " --vcd " + vcd + " " + FIRMWARE_ELF, &out), 0)
      << out;
  std::string timescale;
  Dump d = parse_vcd(vcd, &timescale);
  EXPECT_EQ(timescale, "1ns");
  for (const char* name : {"leds.left", "leds.right", "segs.a", "segs.dp", "keypad.eint1_n", "buttons.left_n",
                           "touch.pen_down_n", "uart0.txd", "uart0.rxd", "l3.mode", "l3.clock", "l3.data",
                           "intc.intpnd", "intc.irq"})
    EXPECT_TRUE(d.count(name)) << name;

  // The console byte: its start bit when the script sends it, then '1' (0x31) LSB first at 115200.
  const auto& rxd = d["uart0.rxd"];
  auto start = std::find_if(rxd.begin(), rxd.end(), [](const Change& c) { return c.v == 0; });
  ASSERT_NE(start, rxd.end());
  double t0 = static_cast<double>(start->t), bit = 1e9 / 115200;
  EXPECT_GE(t0, 6e9);
  EXPECT_LT(t0, 6e9 + 20e3) << "within a few instructions of its time";
  const std::uint32_t frame[] = {0, 1, 0, 0, 0, 1, 1, 0, 0, 1};  // start, 0x31 from bit 0, stop
  for (int b = 0; b < 10; ++b) EXPECT_EQ(at(rxd, t0 + (b + 0.5) * bit), frame[b]) << "bit " << b;
  EXPECT_EQ(decode_uart(rxd, 115200), "1");
  // The firmware's answer, read off TXD.
  EXPECT_NE(decode_uart(d["uart0.txd"], 115200).find("Latidos por minuto: 61"), std::string::npos)
      << decode_uart(d["uart0.txd"], 115200);

  // The key holds EINT1 low for its 200 ms; the pending bit of EINT1 (24) follows the falling edge.
  const auto& eint1 = d["keypad.eint1_n"];
  EXPECT_EQ(at(eint1, 6.5e9 - 1e6), 1u);
  EXPECT_EQ(at(eint1, 6.5e9 + 20e3), 0u);
  EXPECT_EQ(at(eint1, 6.7e9 - 1e6), 0u);
  EXPECT_EQ(at(eint1, 6.7e9 + 20e3), 1u);
  const auto& pending = d["intc.intpnd"];
  auto press = std::find_if(pending.begin(), pending.end(),
                            [](const Change& c) { return c.t >= 6'500'000'000u && (c.v >> 24 & 1); });
  ASSERT_NE(press, pending.end());
  EXPECT_LT(press->t, 6'500'000'000u + 20'000u);
}

}  // namespace
