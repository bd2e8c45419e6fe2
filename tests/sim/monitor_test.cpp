// The board monitor: stacks per mode, and dispatch through the vector table.
#include "monitor/monitor.h"

#include <gtest/gtest.h>

#include <cstring>

namespace sim {
namespace {

struct MonitorTest : ::testing::Test {
  Board board;
  Monitor monitor{board};

  void SetUp() override { board.diag.set_echo(false); }
  // Puts a handler address into a vector slot in SDRAM, standing in for the firmware that installs
  // its handlers there.
  void slot(std::uint32_t addr, std::uint32_t handler) { std::memcpy(board.sdram(addr, 4), &handler, 4); }
};

TEST_F(MonitorTest, EntersMainInTheChosenModeWithEveryStackAtItsTop) {
  monitor.enter(0x0c100000, Mode::Irq);
  EXPECT_EQ(board.cpu.mode(), Mode::Irq);
  EXPECT_EQ(board.cpu.pc(), 0x0c100000u);
  EXPECT_EQ(board.cpu.reg(14), Cpu::kReturnAddress);
  // The stack tops lie 0x100 apart, and the mode being entered gets its own top like the others.
  const std::pair<Mode, std::uint32_t> tops[] = {{Mode::Sys, 0x0c7ff000}, {Mode::Svc, 0x0c7ff100},
                                                 {Mode::Und, 0x0c7ff200}, {Mode::Abt, 0x0c7ff300},
                                                 {Mode::Irq, 0x0c7ff400}, {Mode::Fiq, 0x0c7ff500}};
  for (auto [mode, top] : tops) EXPECT_EQ(board.cpu.banked_sp(mode), top);
}

TEST_F(MonitorTest, VectoredIrqGoesThroughTheSlotOfItsSource) {
  board.intc.write(0x00, 0x1, 4);         // INTCON: vectored
  // A set bit masks its source, so this opens source 11 and the global mask bit and leaves the
  // other sources closed.
  board.intc.write(0x0c, ~(1u << 11 | soc::Intc::kGlobalMask) & 0x07ffffff, 4);
  slot(board.description.irq_slot(11), 0x0c100400);  // pISR_TIMER2
  board.intc.source(11).pulse();
  // The interrupt is taken here; the I_ISPR read below relies on this having happened first.
  EXPECT_EQ(monitor.vector(Exception::Irq), 0x0c100400u);
  EXPECT_EQ(board.intc.read(0x20, 4), 1u << 11) << "I_ISPR shows the source in service";
}

TEST_F(MonitorTest, ExceptionsUseTheirOwnSlots) {
  struct Case {
    Exception e;
    std::uint32_t slot;
  } cases[] = {{Exception::Undefined, 0x0c7fff04}, {Exception::Swi, 0x0c7fff08},
               {Exception::PrefetchAbort, 0x0c7fff0c}, {Exception::DataAbort, 0x0c7fff10},
               {Exception::Fiq, 0x0c7fff1c}};
  // The handler address moves on by 0x40 for each case, so a vector fetched from another case's
  // slot would not match.
  std::uint32_t handler = 0x0c100100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slot);
    slot(c.slot, handler);
    EXPECT_EQ(monitor.vector(c.e), handler);
    handler += 0x40;
  }
}

TEST_F(MonitorTest, AnEmptySlotStopsTheBoardNamingIt) {
  board.intc.write(0x00, 0x1, 4);
  board.intc.write(0x0c, 0, 4);
  // Nothing has written the slot of source 12, so it still holds no handler when the interrupt is
  // dispatched.
  board.intc.source(12).pulse();
  EXPECT_EQ(monitor.vector(Exception::Irq), std::nullopt);
  EXPECT_TRUE(board.cpu.halted());
  EXPECT_NE(board.cpu.halt_reason().find("pISR_TIMER1"), std::string::npos) << board.cpu.halt_reason();
}

}  // namespace
}  // namespace sim
