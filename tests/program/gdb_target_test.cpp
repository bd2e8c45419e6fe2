// GDB remote commands on a booted board: registers of every mode, memory
// and the modelled registers read without effect, break- and watchpoints.
#include "host/gdb/target.h"

#include <gtest/gtest.h>

#include "harness.h"
#include "host/gdb/rsp.h"

namespace {

using harness::Harness;
using harness::s;
using sim::host::gdb::le32;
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

}  // namespace
