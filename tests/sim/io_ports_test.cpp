/*
 * Drives the I/O port model from both ends, through register writes as the firmware makes them and
 * through pins pulled as the board does, then checks pin levels, data reads and interrupt lines.
 * PCON decides whether a pin is an output, an input or an interrupt source, and EXTINT decides
 * which level or edge of a source counts. EINT0 to EINT3 have a line each, while the higher ones
 * tested go through EXTINTPND to one shared line. The fixture counts rising changes of the lines,
 * because an edge request is over before the test could read its level.
 */
#include "soc/io_ports.h"

#include <gtest/gtest.h>

#include "model_context.h"

namespace sim::soc {
namespace {

constexpr std::uint32_t kPconA = 0x00, kPdatA = 0x04, kPconB = 0x08, kPdatB = 0x0c, kPconC = 0x10, kPdatC = 0x14,
                        kPconE = 0x28, kPdatE = 0x2c, kPconF = 0x34, kPdatF = 0x38, kPconG = 0x40, kPdatG = 0x44,
                        kPupG = 0x48, kExtint = 0x50, kExtintpnd = 0x54;

class IoPortsTest : public ::testing::Test, public ModelContext {
 protected:
  // high is added as 0 or 1, so only changes to high are counted. The body runs after ports is
  // built, so nothing during construction is counted.
  IoPortsTest() {
    for (std::size_t n = 0; n < 4; ++n)
      eint[n].on_change([this, n](bool high) { rises[n] += high; });
    eint4567.on_change([this](bool high) { rises4567 += high; });
  }
  std::uint32_t rd(std::uint32_t off) { return ports.read(off, 4); }
  void wr(std::uint32_t off, std::uint32_t v) { ports.write(off, v, 4); }
  // The firmware's port_init for port G and EXTINT.
  void board_init() {
    // Port G has two bits a pin: 0xf5ff makes pins 4 and 5 outputs and the other six EINT inputs.
    // EXTINT has a field every four bits, so 0x22000220 sets a falling edge (2) for EINT1, 2, 6
    // and 7 and leaves 0, low level, for the rest.
    write_in_order(ports, {{kPdatG, 0xffffffff}, {kPconG, 0xf5ff}, {kPupG, 0x30}, {kExtint, 0x22000220}});
  }

  // The lines must be declared before ports, which is built with their addresses and is destroyed
  // before them.
  std::array<Line, 4> eint;
  Line eint4567;
  std::array<int, 4> rises{};
  int rises4567 = 0;
  IoPorts ports{ctx, {&eint[0], &eint[1], &eint[2], &eint[3]}, eint4567};
};

TEST_F(IoPortsTest, OutputPinsDriveTheirDataBitAndInputsReadTheBoard) {
  Pin& led = ports.pin('B', 9);
  EXPECT_FALSE(led.driven_by_port()) << "port B starts in its memory-control functions";
  wr(kPdatB, 0xffffffff);
  EXPECT_FALSE(led.driven_by_port());
  // Port B has one bit a pin, and 0 means output: 0x14f has bits 9 and 10 clear.
  wr(kPconB, 0x14f);  // port_init: pins 9 and 10 become outputs
  EXPECT_TRUE(led.driven_by_port());
  EXPECT_TRUE(led.level()) << "the latched 1 comes out when the pin becomes an output";
  wr(kPconB, rd(kPconB) & ~0x600u);  // leds_init
  EXPECT_TRUE(led.level());
  // Reading an output gives its latch, so this read-modify-write flips pin 9 alone: 0x600 becomes
  // 0x400 and pin 10 keeps its 1.
  wr(kPdatB, rd(kPdatB) ^ 0x200);  // led_toggle
  EXPECT_FALSE(led.level());
  EXPECT_EQ(rd(kPdatB) & 0x600, 0x400u);

  Pin& button = ports.pin('G', 6);
  board_init();
  EXPECT_EQ(rd(kPdatG) & 0xc0, 0xc0u) << "released buttons float high";
  button.drive(false);
  EXPECT_EQ(rd(kPdatG) & 0xc0, 0x80u);
  button.release();
  EXPECT_EQ(rd(kPdatG) & 0xc0, 0xc0u);
}

TEST_F(IoPortsTest, PinFunctionsPerPortFieldLayout) {
  struct Case {
    std::uint32_t pcon_off, pdat_off, pcon;
    char port;
    int pin;
    bool output;
  };
  // Field widths differ by port: one bit in A, two in C and E. Port F changes midway, with two
  // bits up to pin 4 and three from pin 5, so pin 5 starts at bit 10 and pin 6 at bit 13.
  const Case cases[] = {
      {kPconA, kPdatA, 0x3fe, 'A', 0, true},       {kPconA, kPdatA, 0x3fe, 'A', 1, false},
      {kPconC, kPdatC, 0x5ff555ff, 'C', 4, true},  {kPconC, kPdatC, 0x5ff555ff, 'C', 3, false},
      {kPconC, kPdatC, 0x5ff555ff, 'C', 15, true}, {kPconE, kPdatE, 0x255a9, 'E', 0, true},
      {kPconE, kPdatE, 0x255a9, 'E', 1, false},    {kPconE, kPdatE, 0x255a9, 'E', 8, false},
      {kPconF, kPdatF, 0x1u << 10, 'F', 5, true},  {kPconF, kPdatF, 0x1u << 13, 'F', 6, true},
      {kPconF, kPdatF, 0x2u << 10, 'F', 5, false}, {kPconF, kPdatF, 0x1u << 8, 'F', 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "P" << c.port << c.pin << " PCON 0x" << std::hex << c.pcon);
    // The latch is set to 0 and the pin later driven to 1, so the value read shows which of the
    // two it came from.
    wr(c.pdat_off, 0);
    wr(c.pcon_off, c.pcon);
    Pin& p = ports.pin(c.port, c.pin);
    EXPECT_EQ(p.driven_by_port(), c.output);
    p.drive(true);
    EXPECT_EQ(rd(c.pdat_off) >> c.pin & 1, c.output ? 0u : 1u) << "an output reads its latch, others the pin";
    p.release();
  }
  EXPECT_THROW(ports.pin('A', 10), std::out_of_range);
  EXPECT_THROW(ports.pin('H', 0), std::out_of_range);
}

TEST_F(IoPortsTest, FallingEdgeOnEint1PulsesItsLineOnce) {
  board_init();
  Pin& keypad = ports.pin('G', 1);
  keypad.drive(false);
  // The pulse has ended by the time drive returns, so the count of rises is the only trace of it.
  EXPECT_EQ(rises[1], 1);
  EXPECT_FALSE(eint[1].level()) << "an edge is a pulse";
  keypad.release();
  EXPECT_EQ(rises[1], 1) << "the rising edge does not count";
  keypad.drive(false);
  EXPECT_EQ(rises[1], 2);
  EXPECT_EQ(rises[0] + rises[2] + rises[3], 0);
}

TEST_F(IoPortsTest, TriggerFieldSelectsTheEdges) {
  struct Case {
    std::uint32_t trigger;
    int falls, rises;  // requests for one press (falling) and one release (rising)
  };
  const Case cases[] = {{2, 1, 0}, {3, 1, 0}, {4, 0, 1}, {5, 0, 1}, {6, 1, 1}, {7, 1, 1}};
  board_init();
  Pin& ts = ports.pin('G', 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "trigger " << c.trigger);
    // This leaves the other fields 0, low level, which asks for nothing while their pins are
    // pulled up. Each round ends with the pin released and so starts the next one high.
    wr(kExtint, c.trigger << 8);
    int before = rises[2];
    ts.drive(false);
    EXPECT_EQ(rises[2] - before, c.falls);
    ts.release();
    EXPECT_EQ(rises[2] - before, c.falls + c.rises);
  }
}

TEST_F(IoPortsTest, LowLevelHoldsTheLineWhileTheLevelHolds) {
  board_init();  // EINT0 and EINT3 are left at 000, low level
  EXPECT_FALSE(eint[0].level()) << "pulled-up pins are high";
  ports.pin('G', 0).drive(false);
  EXPECT_TRUE(eint[0].level());
  ports.pin('G', 0).release();
  EXPECT_FALSE(eint[0].level());
  wr(kExtint, rd(kExtint) | 1u << 12);  // EINT3 high level: the idle-high pin requests at once
  EXPECT_TRUE(eint[3].level());
  // Writing PCON alone must make the model work out the line again, as the pin's level has not
  // changed.
  wr(kPconG, rd(kPconG) & ~0xc0u);  // pin 3 to input: no longer an EINT
  EXPECT_FALSE(eint[3].level());
}

TEST_F(IoPortsTest, PushButtonsSetExtintpndAndHoldTheSharedLineUntilCleared) {
  board_init();
  wr(kExtintpnd, 0xf);  // pbs_open
  ports.pin('G', 7).drive(false);
  // EXTINTPND starts at EINT4, so pin 7 sets bit 3 (0x8) and pin 6 adds bit 2 (0x4).
  EXPECT_EQ(rd(kExtintpnd), 0x8u);
  EXPECT_TRUE(eint4567.level());
  ports.pin('G', 6).drive(false);
  EXPECT_EQ(rd(kExtintpnd), 0xcu);
  EXPECT_EQ(rises4567, 1) << "the line stays high; the controller re-latches it when acknowledged";
  wr(kExtintpnd, 0x8);  // write-1-to-clear
  EXPECT_EQ(rd(kExtintpnd), 0x4u);
  EXPECT_TRUE(eint4567.level());
  wr(kExtintpnd, 0x0);
  EXPECT_EQ(rd(kExtintpnd), 0x4u) << "writing 0 clears nothing";
  // Both buttons are still held low, yet the bits stay clear: with a falling-edge trigger only a
  // new press sets them again.
  wr(kExtintpnd, 0xc);  // isr_pb
  EXPECT_EQ(rd(kExtintpnd), 0x0u);
  EXPECT_FALSE(eint4567.level());
}

TEST_F(IoPortsTest, LevelTriggeredEint4IsPendingAgainWhileTheLevelHolds) {
  board_init();
  wr(kPconG, rd(kPconG) | 0x300);  // pin 4 to EINT4, trigger 000: low level
  ports.pin('G', 4).drive(false);
  EXPECT_EQ(rd(kExtintpnd), 0x1u);
  wr(kExtintpnd, 0x1);
  EXPECT_EQ(rd(kExtintpnd), 0x1u) << "the low level is still there";
  ports.pin('G', 4).release();
  // With the pin high again the clear lasts; while it was low, the same write left the bit set.
  wr(kExtintpnd, 0x1);
  EXPECT_EQ(rd(kExtintpnd), 0x0u);
  EXPECT_FALSE(eint4567.level());
}

TEST_F(IoPortsTest, PinsOutsideTheirEintFunctionRequestNothing) {
  // Every trigger is set to falling edge, so PCON is all that can hold the requests back.
  wr(kExtint, 0x22222222);
  Pin& p = ports.pin('G', 1);
  p.drive(false);  // reset: port G pins are inputs
  p.release();
  wr(kPconG, 0x1u << 14);  // pin 7 an output
  wr(kPdatG, 0x00);
  // The port makes the falling edge on pin 7 itself by taking its latch from 1 back to 0, and as
  // an output the pin still requests nothing.
  wr(kPdatG, 0x80);
  wr(kPdatG, 0x00);
  EXPECT_EQ(rises[1], 0);
  EXPECT_EQ(rises4567, 0);
  EXPECT_EQ(rd(kExtintpnd), 0u);
}

}  // namespace
}  // namespace sim::soc
