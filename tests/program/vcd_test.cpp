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

// Each signal ("block.name", a bit of a vector "block.name[n]") with its
// values in time order, in the dump's ticks.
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
      // One scope holds names with their block; a dump of nested scopes would join them.
      names[code] = scopes.size() > 1 ? scopes.back() + "." + name : name;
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
                           "intc.intpnd[0]", "intc.intpnd[25]", "intc.irq"})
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
  const auto& pending = d["intc.intpnd[24]"];
  auto press = std::find_if(pending.begin(), pending.end(),
                            [](const Change& c) { return c.t >= 6'500'000'000u && c.v == 1; });
  ASSERT_NE(press, pending.end());
  EXPECT_LT(press->t, 6'500'000'000u + 20'000u);
}

}  // namespace

namespace {

// Whole vectors on request, and a coarser timescale: the same changes, in its ticks.
TEST(Vcd, WholeVectorsAndACoarserTimescale) {
  std::string script = scratch("coarse.txt");
  std::ofstream(script) << "6.5s key 5 200ms\n7s quit\n";
  std::string vcd = scratch("coarse.vcd"), out;
  ASSERT_EQ(run("--headless --serial none --script " + script + " --vcd " + vcd +
                    " --vcd-timescale 10us --vcd-vectors whole " + FIRMWARE_ELF,
                &out),
            0)
      << out;
  std::string timescale;
  Dump d = parse_vcd(vcd, &timescale);
  EXPECT_EQ(timescale, "10us");
  EXPECT_FALSE(d.count("intc.intpnd[24]"));
  const auto& pending = d["intc.intpnd"];
  auto press = std::find_if(pending.begin(), pending.end(), [](const Change& c) { return c.t >= 650'000 && (c.v >> 24 & 1); });
  ASSERT_NE(press, pending.end());
  EXPECT_LE(press->t, 650'002u);
  const auto& eint1 = d["keypad.eint1_n"];
  EXPECT_EQ(at(eint1, 650'001), 0u);
  EXPECT_EQ(at(eint1, 670'001), 1u);
  for (const char* bad : {"1.5us", "2ns", "1h", "10"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(run("--headless --run-for 1ms --vcd " + vcd + " --vcd-timescale " + bad + " " + FIRMWARE_ELF, &out), 2);
    EXPECT_NE(out.find("--vcd-timescale"), std::string::npos) << out;
  }
}

// Debian's sigrok-cli (and so PulseView, on the same library) reads the dump
// with its full names and decodes the console's banner off TXD.
TEST(Vcd, SigrokReadsItAndDecodesTheConsole) {
  ASSERT_EQ(std::system("command -v sigrok-cli >/dev/null"), 0) << "sigrok-cli (scripts/install-deps)";
  std::string vcd = scratch("sigrok.vcd"), out;
  ASSERT_EQ(run("--headless --serial none --run-for 5.3s --vcd " + vcd + " --vcd-timescale 1us " + FIRMWARE_ELF, &out),
            0)
      << out;
  testfiles::Outcome show = testfiles::run_command("sigrok-cli -i " + vcd + " -I vcd --show 2>&1");
  EXPECT_EQ(show.status, 0) << show.output;
  for (const char* name : {"- leds.left: logic", "- uart0.txd: logic", "- intc.intpnd[25]: logic", "- l3.data: logic"})
    EXPECT_NE(show.output.find(name), std::string::npos) << name << "\n" << show.output;
  testfiles::Outcome decoded = testfiles::run_command("sigrok-cli -i " + vcd +
                                                      " -I vcd -P uart:rx=uart0.txd:baudrate=115200 -A uart=rx-data "
                                                      "2>&1");
  EXPECT_EQ(decoded.status, 0) << decoded.output;
  // One byte a line, as "uart-1: 45" (hex) for 'E'.
  std::string text;
  std::istringstream lines(decoded.output);
  for (std::string l; std::getline(lines, l);)
    if (l.rfind("uart-1: ", 0) == 0) text += static_cast<char>(std::stoi(l.substr(8), nullptr, 16));
  EXPECT_NE(text.find("Emulador de latidos y pasos arrancado"), std::string::npos) << decoded.output.substr(0, 2000);
}

}  // namespace
