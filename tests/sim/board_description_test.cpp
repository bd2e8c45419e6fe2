// A variant of the board is one more description: the memory map, the
// monitor's stacks and vector table and the SDRAM every master reaches all
// follow it.
#include <gtest/gtest.h>

#include <cstring>

#include "board/description.h"
#include "monitor/monitor.h"

namespace sim {
namespace {

// Twice the SDRAM, the monitor's area at its new top, the keypad on another bank.
constexpr BoardDescription kBigBoard = [] {
  BoardDescription d = kS3cev40;
  d.name = "S3CEV40 with 16 MB";
  d.sdram = {0x0c000000, 16u << 20};
  d.keypad = {0x08000000, 0x1000};
  d.vector_table = 0x0cffff00;
  d.stacks = {
      .usr = 0x0cfff000, .svc = 0x0cfff100, .und = 0x0cfff200, .abt = 0x0cfff300, .irq = 0x0cfff400, .fiq = 0x0cfff500};
  return d;
}();

struct BigBoardTest : ::testing::Test {
  BigBoardTest() { board.diag.set_echo(false); }
  Board board{Board::Options{.description = &kBigBoard}};
  Monitor monitor{board};
};

TEST_F(BigBoardTest, TheMonitorGivesTheStacksOfTheDescription) {
  monitor.enter(0x0c100000, Mode::Svc);
  const std::pair<Mode, std::uint32_t> tops[] = {
      {Mode::Sys, 0x0cfff000}, {Mode::Svc, 0x0cfff100}, {Mode::Irq, 0x0cfff400}, {Mode::Fiq, 0x0cfff500}};
  for (auto [mode, top] : tops) EXPECT_EQ(board.cpu.banked_sp(mode), top);
}

TEST_F(BigBoardTest, InterruptsGoThroughTheSlotsOfItsVectorTable) {
  std::uint32_t handler = 0x0cf00000;  // beyond the 8 MB of the S3CEV40
  std::memcpy(board.sdram(kBigBoard.irq_slot(irq::kEint2), 4), &handler, 4);
  board.intc.write(0x00, 0x1, 4);
  board.intc.write(0x0c, 0, 4);
  board.intc.source(irq::kEint2).pulse();
  EXPECT_EQ(monitor.vector(Exception::Irq), handler);
  EXPECT_EQ(monitor.slot_name(kBigBoard.irq_slot(irq::kEint2)), "pISR_TS") << "the board's name of EINT2";
}

TEST_F(BigBoardTest, EveryMasterReachesAllOfItsSdramAndTheDevicesAnswerWhereItSays) {
  std::uint32_t top = kBigBoard.sdram.base + kBigBoard.sdram.size - 4;
  ASSERT_NE(board.sdram(top, 4), nullptr);
  EXPECT_EQ(board.sdram(top + 4, 1), nullptr);
  EXPECT_TRUE(board.bus.write(top, 0x12345678, 4, "test"));
  std::uint32_t v = 0;
  EXPECT_TRUE(board.bus.read(top, 4, v, "test"));
  EXPECT_EQ(v, 0x12345678u);
  EXPECT_EQ(board.bus.find(kBigBoard.keypad.base), &board.keypad);
  EXPECT_EQ(board.bus.find(kS3cev40.keypad.base), nullptr);
}

}  // namespace
}  // namespace sim
