// GDB remote commands on a booted board: registers of every mode, memory
// and the modelled registers read without effect, break- and watchpoints.
#include "host/gdb/target.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "common/files.h"
#include "harness.h"
#include "host/gdb/rsp.h"

namespace {

using harness::Harness;
using harness::s;
using sim::host::gdb::le32;
using sim::host::gdb::to_hex;
using sim::host::gdb::Target;

std::string packet_hex(std::uint32_t v) {
  char b[12];
  std::snprintf(b, sizeof b, "%x", v);
  return b;
}

struct GdbTarget : ::testing::Test {
  Harness h;
  Target t{h.engine()};
  std::string ask(const std::string& p) { return t.handle(p).packet; }
  Target::Reply monitor(const std::string& command) { return t.handle("qRcmd," + to_hex(command)); }
};

TEST_F(GdbTarget, RegistersComeInTheDescriptionsOrderWithTheBankedOnesAfter) {
  h.run_for(harness::ms(50));
  std::string g = ask("g");
  ASSERT_EQ(g.size(), 8u * static_cast<std::size_t>(Target::register_count()));
  sim::Cpu& cpu = h.board().cpu;
  EXPECT_EQ(g.substr(8 * 15, 8), le32(cpu.pc()));
  EXPECT_EQ(g.substr(8 * Target::kCpsr, 8), le32(cpu.cpsr()));
  EXPECT_EQ(ask("p10"), le32(cpu.cpsr()));
  // The description names the banked registers after cpsr, sp_irq among them.
  const std::string& xml = Target::target_xml();
  ASSERT_NE(xml.find("org.gnu.gdb.arm.core"), std::string::npos);
  std::size_t n = 0, at = 0;
  int sp_irq = -1;
  while ((at = xml.find("<reg name=\"", at)) != std::string::npos) {
    at += 11;
    if (xml.compare(at, 7, "sp_irq\"") == 0) sp_irq = static_cast<int>(n);
    ++n;
  }
  EXPECT_EQ(n, static_cast<std::size_t>(Target::register_count()));
  ASSERT_GT(sp_irq, Target::kCpsr);
  EXPECT_EQ(ask("p" + packet_hex(static_cast<std::uint32_t>(sp_irq))), le32(cpu.banked_reg(sim::Mode::Irq, 13)));
  EXPECT_EQ(ask("P" + packet_hex(static_cast<std::uint32_t>(sp_irq)) + "=" + le32(0x0c7ff3f0)), "OK");
  EXPECT_EQ(cpu.banked_reg(sim::Mode::Irq, 13), 0x0c7ff3f0u);
  EXPECT_EQ(ask("p" + packet_hex(static_cast<std::uint32_t>(Target::register_count()))), "E01");
}

TEST_F(GdbTarget, MemoryReadsSdramAndRegistersWithoutEffect) {
  h.run_for(s(1));
  std::uint32_t volumen = h.symbol("volumen");
  std::string m = ask(std::string("m").append(packet_hex(volumen)).append(",4"));
  EXPECT_EQ(m, le32(h.read32(volumen)));
  // INTMSK as the interrupt controller holds it.
  EXPECT_EQ(ask("m1e0000c,4"), le32(h.board().intc.peek("INTMSK")));
  // URXH would take a byte out of the FIFO: not read.
  h.uart0_send("x");
  h.run_for(harness::ms(1));
  EXPECT_EQ(ask("m1d00024,1"), "E01");
  EXPECT_EQ(ask("m0,4"), "E01") << "nothing at 0";
  // A write of SDRAM lands.
  EXPECT_EQ(ask(std::string("M").append(packet_hex(volumen)).append(",4:").append(le32(17))), "OK");
  EXPECT_EQ(h.read32(volumen), 17u);
}

TEST_F(GdbTarget, PointsGoToTheEngineAndComeOffOnRelease) {
  std::uint32_t fn = h.symbol("menuCrono");
  std::uint32_t flag = h.symbol("flagTs");
  EXPECT_EQ(ask("Z0," + packet_hex(fn) + ",4"), "OK");
  EXPECT_EQ(ask("Z2," + packet_hex(flag) + ",1"), "OK");
  EXPECT_EQ(ask("z0," + packet_hex(fn) + ",4"), "OK");
  EXPECT_EQ(ask("Z9,0,4"), "E01");
  // The watchpoint still holds: the main loop's first touch write stops the run.
  sim::Cpu::BreakEvent b;
  h.engine().on_break([&b](const sim::Cpu::BreakEvent& e) { b = e; });
  h.run_for(s(30));
  ASSERT_EQ(b.kind, sim::Cpu::BreakEvent::Watchpoint);
  EXPECT_EQ(b.data_address, flag);
  EXPECT_NE(t.stop_reply(b).find("watch:" + packet_hex(flag) + ";"), std::string::npos) << t.stop_reply(b);
  t.release();
  h.engine().resume();
  sim::Time at = h.now();
  h.run_for(s(1));
  EXPECT_GE(h.now(), at + s(1)) << "no point left to stop at";
}

// A thousand breakpoints stop the board where the one among them that the
// program reaches first would alone; taken off, none is left behind.
TEST(GdbTargetPoints, AThousandBreakpointsStopWhereTheFirstReachedWouldAlone) {
  auto first_stop = [](int others, bool take_off) {
    Harness h;
    Target t{h.engine()};
    std::uint32_t fn = h.symbol("lcd_init");
    std::uint32_t rodata = h.symbol("pintarPP") + 0x2000;  // far from anything start-up runs
    std::vector<std::string> packets = {"0," + packet_hex(fn) + ",4"};
    for (int i = 0; i < others; ++i)
      packets.push_back("0," + packet_hex(rodata + 4 * static_cast<std::uint32_t>(i)) + ",4");
    for (const std::string& p : packets) EXPECT_EQ(t.handle("Z" + p).packet, "OK");
    if (take_off) {
      for (const std::string& p : packets) EXPECT_EQ(t.handle("z" + p).packet, "OK");
    }
    sim::Cpu::BreakEvent b;
    h.engine().on_break([&b](const sim::Cpu::BreakEvent& e) { b = e; });
    h.run_for(s(1));
    return std::make_pair(b, h.board().cpu.instructions());
  };
  auto [alone, alone_at] = first_stop(0, false);
  ASSERT_EQ(alone.kind, sim::Cpu::BreakEvent::Breakpoint);
  auto [among, among_at] = first_stop(999, false);
  EXPECT_EQ(among.kind, sim::Cpu::BreakEvent::Breakpoint);
  EXPECT_EQ(among.pc, alone.pc);
  EXPECT_EQ(among_at, alone_at);
  auto [none, none_at] = first_stop(999, true);
  EXPECT_EQ(none.kind, sim::Cpu::BreakEvent::None) << "stopped at " << std::hex << none.pc;
  EXPECT_GT(none_at, alone_at);
}

TEST_F(GdbTarget, MonitorTellsTheTimeAndRestartsTheBoardHalted) {
  h.run_for(s(1));
  Target::Reply r = t.handle("qRcmd," + sim::host::gdb::to_hex("time"));
  ASSERT_EQ(r.output.size(), 1u);
  EXPECT_NE(r.output[0].find("virtual time 1.0"), std::string::npos) << r.output[0];
  std::uint64_t generation = h.engine().generation();
  r = t.handle("qRcmd," + sim::host::gdb::to_hex("restart"));
  EXPECT_EQ(h.engine().generation(), generation + 1);
  EXPECT_EQ(h.now(), 0u);
  EXPECT_EQ(h.engine().run_for(s(1)).why, sim::Engine::Outcome::Break) << "halted";
}

// What the stub does not do is refused with an error, and leaves the board as it was.
TEST_F(GdbTarget, WhatCannotBeDoneIsAnErrorThatChangesNothing) {
  h.run_for(harness::ms(50));
  std::uint32_t cpsr = h.board().cpu.cpsr();
  std::string bad_mode = le32((cpsr & ~sim::Cpu::kModeMask) | 0x15);  // no mode has 0x15
  std::string all = ask("g");
  std::string g_bad_mode = all.substr(0, 8 * Target::kCpsr) + bad_mode;
  const char* cases[] = {
      "P100000000=01000000",            // 2^32: not r0
      "P10000000000000000=01000000",    // too long a number
      "P2c=01000000",                   // one past the last register
      "P10=",                           // no value
      "P0=0100",                        // half a value
      "vCont;t",                        // stop: not offered
      "vCont;x",
      "vCont;",
      "vCont",
      "vCont;r0c100000,c100010",        // range step: not offered
      "vCont;c;",                       // an empty action
      "vCont;C",                        // a signal missing
      "vCont;c:zz",                     // not a thread-id
      "C",
      "Czz",
      "czz",
      "c100000000",
      "Z0,c100002,4",                   // ARM code only: aligned,
      "Z0,c100000,2",                   // and not a Thumb instruction
      "Z1,c100000,3",
      "Z2,c000000,0",                   // a watchpoint of nothing
      "Z2,ffffffff,2",                  // past the end of the address space
      "G0000",                          // half a register
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    Target::Reply r = t.handle(c);
    EXPECT_EQ(r.packet, "E01");
    EXPECT_EQ(r.then, Target::Reply::Answer) << "the board does not run";
    EXPECT_EQ(ask("g"), all);
  }
  std::string p_cpsr = "P10=" + bad_mode;
  EXPECT_EQ(ask(p_cpsr), "E01");
  EXPECT_EQ(ask("G" + g_bad_mode), "E01") << "a CPSR without a mode";
  EXPECT_EQ(ask("g"), all) << "not even the registers before it";
  EXPECT_EQ(ask("P10=" + le32((cpsr & ~sim::Cpu::kModeMask) | static_cast<std::uint32_t>(sim::Mode::Sys))), "OK");
  EXPECT_EQ(h.board().cpu.mode(), sim::Mode::Sys);
}

TEST_F(GdbTarget, ResumeActionsStepOrContinueByTheFirstOne) {
  struct Case {
    const char* packet;
    Target::Reply::Then then;
  } cases[] = {
      {"vCont;c", Target::Reply::Continue},     {"vCont;s", Target::Reply::Step},
      {"vCont;s:-1;c", Target::Reply::Step},    {"vCont;s:1;c", Target::Reply::Step},
      {"vCont;c:p1.-1", Target::Reply::Continue}, {"vCont;S05:1", Target::Reply::Step},
      {"vCont;C0b", Target::Reply::Continue},   {"c", Target::Reply::Continue},
      {"s", Target::Reply::Step},               {"S05", Target::Reply::Step},
      {"C0b;c100000", Target::Reply::Continue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packet);
    Target::Reply r = t.handle(c.packet);
    EXPECT_EQ(r.packet, "");
    EXPECT_EQ(r.then, c.then);
  }
  EXPECT_EQ(h.board().cpu.pc(), 0x0c100000u) << "C SIG;ADDR resumes at ADDR";
}

TEST_F(GdbTarget, MonitorInputsPressWhatTheySayForTheirHold) {
  sim::Board& b = h.board();
  std::size_t room = b.uart0.host_room();
  EXPECT_EQ(monitor("touch 72 180").packet, "OK");
  EXPECT_EQ(monitor("key 3 300ms").packet, "OK");
  EXPECT_EQ(monitor("button right").packet, "OK");
  Target::Reply r = monitor("uart 1\\r\\x41");
  EXPECT_EQ(r.packet, "OK");
  ASSERT_EQ(r.output.size(), 1u);
  EXPECT_NE(r.output[0].find("3 bytes"), std::string::npos) << r.output[0];
  EXPECT_EQ(b.uart0.host_room(), room - 3) << "1, CR and A";
  EXPECT_TRUE(b.touchscreen.touched());
  EXPECT_TRUE(b.keypad.pressed(3));
  EXPECT_TRUE(b.push_buttons.pressed(sim::board::PushButtons::Button::kRight));
  h.run_for(harness::ms(200));
  EXPECT_FALSE(b.touchscreen.touched()) << "the default hold is over";
  EXPECT_FALSE(b.push_buttons.pressed(sim::board::PushButtons::Button::kRight));
  EXPECT_TRUE(b.keypad.pressed(3)) << "held for 300ms";
  h.run_for(harness::ms(200));
  EXPECT_FALSE(b.keypad.pressed(3));
}

TEST_F(GdbTarget, MonitorRefusesWhatItCannotDoAndSaysWhy) {
  const char* cases[] = {"touch 320 10", "touch 10", "touch -1 10", "touch 010x 5", "touch 1 2 0s",
                         "touch 1 2 3 4", "key 16",   "key",         "key 1 forever", "button middle",
                         "button",       "uart",     "uart \\q",    "screenshot",    "frob"};
  sim::Board& b = h.board();
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    Target::Reply r = monitor(c);
    EXPECT_EQ(r.packet, "E01");
    ASSERT_EQ(r.output.size(), 1u);
    EXPECT_FALSE(r.output[0].empty());
  }
  EXPECT_FALSE(b.touchscreen.touched());
  for (int k = 0; k < sim::board::Keypad::kKeys; ++k) EXPECT_FALSE(b.keypad.pressed(k));
  EXPECT_FALSE(b.push_buttons.pressed(sim::board::PushButtons::Button::kLeft));
}

TEST_F(GdbTarget, MonitorScreenshotWritesThePanelOrSaysWhyNot) {
  h.run_for(s(2));
  std::string png = testfiles::scratch(TEST_OUTPUT_DIR, "gdb_monitor_screenshot.png");
  std::filesystem::remove(png);
  EXPECT_EQ(monitor("screenshot " + png).packet, "OK");
  EXPECT_GT(std::filesystem::file_size(png), 100u);
  Target::Reply r = monitor("screenshot /nonexistent-dir/x.png");
  EXPECT_EQ(r.packet, "E01");
  ASSERT_EQ(r.output.size(), 1u);
  EXPECT_NE(r.output[0].find("/nonexistent-dir/x.png"), std::string::npos) << r.output[0];
}

// `load` writes the image with M/X packets: a restart keeps what was written,
// the newest bytes where writes overlap; a debugger that goes takes it along.
TEST_F(GdbTarget, RestartKeepsWhatTheDebuggerWroteIntoSdram) {
  std::uint32_t at = h.symbol("volumen");
  std::uint32_t code = h.symbol("menuCrono");
  h.run_for(s(1));
  struct Write {
    std::uint32_t addr;
    std::string hex;
  } writes[] = {
      {at, "1111111111111111"},       // [at, at+8)
      {at + 4, "2222222222222222"},   // overlaps its end
      {at - 2, "333333"},             // and its start
      {at + 20, "44"},                // a run of its own
      {at + 12, "55555555"},          // touches the first at its end
      {code, "fedeffe7"},             // code: an undefined instruction
  };
  for (const Write& w : writes) {
    std::string len = std::to_string(w.hex.size() / 2);
    EXPECT_EQ(ask(std::string("M").append(packet_hex(w.addr)).append(",").append(len).append(":").append(w.hex)), "OK");
  }
  EXPECT_EQ(monitor("restart").packet, "OK");
  EXPECT_EQ(h.now(), 0u);
  std::string untouched = le32(h.read32(at + 16));  // the fresh image's own
  EXPECT_EQ(ask(std::string("m").append(packet_hex(at - 2)).append(",17")),
            "333333111111" "2222222222222222" "55555555" + untouched + "44");
  EXPECT_EQ(ask(std::string("m").append(packet_hex(code)).append(",4")), "fedeffe7");
  t.release();
  EXPECT_EQ(monitor("restart").packet, "OK");
  EXPECT_EQ(ask(std::string("m").append(packet_hex(code)).append(",4")), le32(h.read32(code)));
  EXPECT_NE(ask(std::string("m").append(packet_hex(code)).append(",4")), "fedeffe7") << "the image's own code";
}

}  // namespace
