// --trace-mmio=FILTER: which register accesses a filter lets through.
#include "host/trace/mmio_trace.h"

#include <gtest/gtest.h>

#include "core/bus.h"
#include "soc/intc.h"
#include "model_context.h"
#include "soc/uart.h"

namespace sim::host {
namespace {

// ModelContext is constructed before the members, so ctx is ready when intc and uart0 take it. The
// three lines stand ahead of uart0 because members are initialised in declaration order.
struct Blocks : ModelContext {
  Line rx, tx, err;
  soc::Intc intc{ctx};
  soc::Uart uart0{ctx, "uart0", 0x01d00000, rx, tx, err};
};

TEST(MmioFilter, BlocksRegistersAndAddressRanges) {
  Blocks b;
  struct Access {
    std::uint32_t addr;
    const Device& d;
    const char* reg;
  };
  const Access intmsk{0x01e0000c, b.intc, "INTMSK"}, ispc{0x01e00024, b.intc, "I_ISPC"},
      utxh{0x01d00020, b.uart0, "UTXH"}, ubrdiv{0x01d00028, b.uart0, "UBRDIV"};
  // Each row gives the expected answer for the four accesses above. The range ending in 27 takes
  // UTXH at 0x01d00020 and leaves out UBRDIV at 0x01d00028, while uart0.INTMSK selects nothing
  // because block and register must both fit the same access.
  struct Case {
    const char* filter;
    bool intmsk, ispc, utxh, ubrdiv;
  } cases[] = {
      {"", true, true, true, true},
      {"uart0", false, false, true, true},
      {"UTXH", false, false, true, false},
      {"intc.intmsk", true, false, false, false},
      {"uart0.INTMSK", false, false, false, false},
      {"0x01d00020-0x01d00027", false, false, true, false},
      {"0x01e00024", false, true, false, false},
      {"uart0, intc.I_ISPC", false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    MmioFilter f(c.filter);
    EXPECT_EQ(f.matches(intmsk.addr, intmsk.d.name(), intmsk.reg), c.intmsk);
    EXPECT_EQ(f.matches(ispc.addr, ispc.d.name(), ispc.reg), c.ispc);
    EXPECT_EQ(f.matches(utxh.addr, utxh.d.name(), utxh.reg), c.utxh);
    EXPECT_EQ(f.matches(ubrdiv.addr, ubrdiv.d.name(), ubrdiv.reg), c.ubrdiv);
  }
  // An empty item between commas, a range that ends below its start and digits that are not
  // hexadecimal make the constructor throw, although a wholly empty filter is accepted and selects
  // everything.
  for (const char* bad : {"uart0,,intc", "0x10-0x1", "0xzz"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(MmioFilter{bad}, std::invalid_argument);
  }
}

TEST(MmioFilter, TheOlderShortBlockNamesStillSelectTheirBlocks) {
  const std::uint32_t pdatg = 0x01d20044;
  for (const char* filter : {"io_ports", "ports", "PORTS.pdatg", "ports.PDATG"}) {
    SCOPED_TRACE(filter);
    MmioFilter f(filter);
    EXPECT_TRUE(f.matches(pdatg, "io_ports", "PDATG"));
    EXPECT_FALSE(f.matches(0x01d50008, "pwm_timers", "TCON"));
  }
  EXPECT_TRUE(MmioFilter("timers").matches(0x01d50008, "pwm_timers", "TCON"));
  EXPECT_TRUE(MmioFilter("lcd").matches(0x01f00000, "lcd_controller", "LCDCON1"));
  // The register fits but the block does not, so a short block name still narrows the choice.
  EXPECT_FALSE(MmioFilter("ports.TCON").matches(0x01d50008, "pwm_timers", "TCON"));
}

TEST(MmioFilter, TheBusFormatsOnlyTheAccessesSelected) {
  Blocks b;
  Bus bus(b.diag);
  bus.attach(b.intc);
  bus.attach(b.uart0);
  std::vector<std::string> lines;
  MmioFilter f("intc.INTMSK");
  // The sink and the selector capture lines and f by reference, so both must outlive the accesses
  // made below.
  bus.set_trace([&](const std::string& l) { lines.push_back(l); },
                [&f](std::uint32_t a, const std::string& block, const char* r) { return f.matches(a, block, r); },
                [](const Device&, std::uint32_t, std::uint32_t, unsigned) { return std::string(" {fields}"); });
  bus.write(0x01e0000c, 0x07ffffff, 4);
  // UBRDIV does not pass the filter, so three accesses leave two lines.
  bus.write(0x01d00028, 34, 4);
  std::uint32_t v = 0;
  bus.read(0x01e0000c, 4, v);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("W32 intc.INTMSK = 0x7ffffff {fields}"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("R32 intc.INTMSK"), std::string::npos) << lines[1];
}

}  // namespace
}  // namespace sim::host
