/*
 * Runs a simulated UART against an exact clock and checks its registers, frame timing, interrupts
 * and diagnostics. Bytes written to UTXH come out at the host sink, which stores them with their
 * arrival time, while host_send() feeds the other direction and the bytes are read back from URXH.
 * Nothing moves on the line until run_for() advances simulated time, so writes made without it all
 * happen at one instant. Most tests begin with one of two setups, FIFOs on or off, and expected
 * times are multiples of kFrame for the UART or kTerminalFrame for the host.
 */
#include "soc/uart.h"

#include <gtest/gtest.h>

#include <vector>

#include "model_context.h"

namespace sim::soc {
namespace {

constexpr std::uint32_t kUlcon = 0x00, kUcon = 0x04, kUfcon = 0x08, kUtrstat = 0x10, kUerstat = 0x14,
                        kUfstat = 0x18, kUtxh = 0x20, kUrxh = 0x24, kUbrdiv = 0x28;
// 16 * 35 cycles a bit at 64 MHz: 8.75 us, 87.5 us a 10-bit frame.
constexpr Time kFrame = 87'500 * kNanosecond;

// The context is a base class, so it is complete before the members are built and the uart member
// can take ctx.
class UartTest : public ::testing::Test, public ModelContext {
 protected:
  struct Delivery {
    Time at;
    std::uint8_t byte;
    bool garbled;
    bool operator==(const Delivery&) const = default;
  };

  // The 64 MHz clock is what makes kFrame true with divisor 34. Adding the bool `high` counts
  // rising edges only, so a pulse counts once and a held level also counts once.
  UartTest() {
    mclk.set_hz(64'000'000);
    uart.set_host_sink([this](std::uint8_t b, bool g) { out.push_back({sched.now(), b, g}); });
    rx.on_change([this](bool high) { rx_irqs += high; });
    tx.on_change([this](bool high) {
      if (high) tx_irqs.push_back(sched.now());
    });
    err.on_change([this](bool high) { err_irqs += high; });
  }
  std::uint32_t rd(std::uint32_t off) { return uart.read(off, 4); }
  void wr(std::uint32_t off, std::uint32_t v) { uart.write(off, v, 4); }
  // uart0_init: FIFOs on, 8N1, divisor 34, polled.
  void polled_fifo() { write_in_order(uart, {{kUfcon, 0x1}, {kUlcon, 0x3}, {kUbrdiv, 34}, {kUcon, 0x5}}); }
  // startSensorsEmulator: the same without FIFOs, interrupts in pulse mode.
  void interrupt_no_fifo() { write_in_order(uart, {{kUfcon, 0x0}, {kUlcon, 0x3}, {kUbrdiv, 34}, {kUcon, 0x5}}); }
  // uart0int_putchar: wait for the holding register, then write.
  void put(std::uint8_t b) {
    while (!(rd(kUtrstat) & Uart::kTxEmpty)) run_for(kMicrosecond);
    // The wait above has to advance simulated time: polling the status alone would never let the
    // holding register empty.
    wr(kUtxh, b);
  }
  std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> v;
    for (const Delivery& d : out) v.push_back(d.byte);
    return v;
  }

  Line rx, tx, err;
  std::vector<Delivery> out;
  int rx_irqs = 0, err_irqs = 0;
  std::vector<Time> tx_irqs;
  // Declared after the lines because it is constructed from them.
  Uart uart{ctx, "uart0", 0x01d00000, rx, tx, err};
};

// By name, a register reads as the bus would read it, or says it cannot;
// what the model stores is asked for apart, and a misspelt name is an error.
TEST_F(UartTest, RegistersByNameReadAsTheBusWouldAndAnUnknownNameIsAnError) {
  polled_fifo();
  wr(kUtxh, 'A');  // the FIFO hands it to the line at once: empty, not idle
  EXPECT_EQ(uart.peek("UTRSTAT"), rd(kUtrstat));
  EXPECT_EQ(uart.peek("UTRSTAT"), Uart::kTxEmpty.mask());
  EXPECT_EQ(uart.latched("UTRSTAT"), Uart::kTxEmpty | Uart::kTxIdle) << "the reset value the model keeps";
  EXPECT_EQ(uart.offset_of("UBRDIV"), kUbrdiv);
  EXPECT_THROW(uart.peek("URXH"), std::logic_error) << "reading it takes a byte";
  EXPECT_THROW(uart.peek("UTRSTATE"), std::out_of_range);
  EXPECT_THROW(uart.latched("utrstat"), std::out_of_range) << "names are the manual's, as they stand";
}

TEST_F(UartTest, ABytesFrameEndsOneFrameAfterItEntersTheShifter) {
  interrupt_no_fifo();
  EXPECT_EQ(rd(kUtrstat), Uart::kTxEmpty | Uart::kTxIdle);
  wr(kUtxh, 'h');
  EXPECT_EQ(rd(kUtrstat), Uart::kTxEmpty) << "the byte went straight to the shifter";
  wr(kUtxh, 'i');
  // The shifter is still busy with 'h', so 'i' stays in the holding register and neither status
  // bit is set.
  EXPECT_EQ(rd(kUtrstat), 0u);
  // Stopping one picosecond short, then taking that last step, pins the end of the frame to the
  // exact instant.
  run_for(kFrame - kPicosecond);
  EXPECT_TRUE(out.empty());
  run_for(kPicosecond);
  ASSERT_EQ(out.size(), 1u);
  // At kFrame 'i' has moved to the shifter, so '!' enters the holding register without a wait and
  // follows with no gap, ending at 3 * kFrame.
  put('!');
  run_for(3 * kFrame);
  EXPECT_EQ(out, (std::vector<Delivery>{{kFrame, 'h', false}, {2 * kFrame, 'i', false}, {3 * kFrame, '!', false}}));
  EXPECT_EQ(uart.bytes_sent(), 3u);
  EXPECT_EQ(rd(kUtrstat), Uart::kTxEmpty | Uart::kTxIdle);
  EXPECT_TRUE(diag.reports().empty());
}

TEST_F(UartTest, FrameLengthFollowsUlcon) {
  struct Case {
    std::uint32_t ulcon;
    unsigned bits;
  };
  // Bits are one start, 5 to 8 data from the low two bits of ULCON, parity if enabled, and one or
  // two stops. So 0x0 gives 1 + 5 + 1 = 7 and 0x2f gives 1 + 8 + 1 + 2 = 12.
  const Case cases[] = {{0x3, 10}, {0x7, 11}, {0x23, 11}, {0x2f, 12}, {0x0, 7}, {0x2, 9}};
  interrupt_no_fifo();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ULCON 0x" << std::hex << c.ulcon);
    wr(kUlcon, c.ulcon);
    EXPECT_EQ(uart.frame_time(), c.bits * 8'750 * kNanosecond);
    // Simulated time runs on from case to case, so each frame is measured from its own write.
    Time t0 = sched.now();
    out.clear();
    wr(kUtxh, 0x41);
    run_for(kSecond);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].at - t0, c.bits * 8'750 * kNanosecond);
  }
}

TEST_F(UartTest, RatesMoreThanThreePercentOffArriveGarbled) {
  struct Case {
    std::uint64_t mclk;
    std::uint32_t ubrdiv;
    bool garbled;
  };
  // The rate is mclk / (16 * (UBRDIV + 1)), held against the terminal's 115200 bit/s: 64 MHz with
  // 34 gives 64000000 / 560 = 114286.
  const Case cases[] = {
      {64'000'000, 34, false},  // 114286 bit/s, 0.8 % slow: the firmware's setting
      {64'000'000, 33, false},  // 117647, 2.1 % fast
      {64'000'000, 32, true},   // 121212, 5.2 % fast
      {64'000'000, 35, true},   // 111111, 3.5 % slow
      {8'000'000, 3, true},     // 125000
      {8'000'000, 51, true},    // 9615: the board monitor's 9600
      {66'000'000, 35, false},  // 114583
  };
  interrupt_no_fifo();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mclk << " Hz UBRDIV " << c.ubrdiv);
    mclk.set_hz(c.mclk);
    wr(kUbrdiv, c.ubrdiv);
    out.clear();
    // Reports pile up over the cases, so each case counts from here. Two bytes are sent so that a
    // second garbled one can show it adds no report.
    std::size_t reports = diag.reports().size();
    put('A');
    put('B');
    run_for(kSecond);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].garbled, c.garbled);
    EXPECT_EQ(out[0].byte == 'A', !c.garbled) << "a garbled byte is never the byte sent";
    EXPECT_EQ(diag.reports().size(), reports + (c.garbled ? 1 : 0)) << "reported once per rate";
  }
}

TEST_F(UartTest, WithoutFifoEveryByteMovedToTheShifterPulsesTheTransmitInterrupt) {
  interrupt_no_fifo();
  EXPECT_TRUE(tx_irqs.empty()) << "enabling the transmitter requests nothing";
  for (char c : std::string("abc")) put(static_cast<std::uint8_t>(c));
  run_for(4 * kFrame);
  // 'a' moves to the shifter at 0 and 'b' waits. put() polls each microsecond, sees 'b' leave at
  // 88 us and writes 'c', long before the shifter is free again at 175 us, so the moves stay
  // exactly one frame apart.
  EXPECT_EQ(tx_irqs, (std::vector<Time>{0, kFrame, 2 * kFrame}));
  EXPECT_FALSE(tx.level());
}

TEST_F(UartTest, LevelModeHoldsTheTransmitRequestWhileTheHoldingRegisterIsEmpty) {
  interrupt_no_fifo();
  wr(kUcon, 0x5 | Uart::kTxLevel);
  // The holding register is already empty, so switching to level mode raises the request at once.
  EXPECT_TRUE(tx.level());
  wr(kUtxh, 'a');
  // The first byte passes straight to the shifter; it takes this second one to fill the holding
  // register and drop the request.
  wr(kUtxh, 'b');
  EXPECT_FALSE(tx.level());
  run_for(kFrame);
  EXPECT_TRUE(tx.level());
}

TEST_F(UartTest, PolledWritesWithoutFifoLoseBytesAndSayIt) {
  interrupt_no_fifo();
  // uart0_putchar waits on UFSTAT's FIFO-full bit, which never sets without FIFO.
  for (char c : std::string("ERROR")) {
    while (rd(kUfstat) & 0x200) run_for(kMicrosecond);
    wr(kUtxh, static_cast<std::uint8_t>(c));
  }
  run_for(kSecond);
  // The loop above never waits, so all five writes fall at one instant: one byte shifts, one is
  // held and three are lost under a single report.
  EXPECT_EQ(bytes(), (std::vector<std::uint8_t>{'E', 'R'}));
  EXPECT_EQ(diag.reports().size(), 1u);
}

TEST_F(UartTest, TransmitFifoCountsFillsAndDrains) {
  polled_fifo();
  for (int i = 0; i < 18; ++i) wr(kUtxh, static_cast<std::uint32_t>('a' + i));
  // One in the shifter, 16 in the FIFO, the 18th lost.
  EXPECT_EQ(rd(kUfstat), 0x200u) << "a full FIFO's 4-bit count reads 0 beside the full bit";
  EXPECT_EQ(diag.reports().size(), 1u);
  run_for(kFrame);
  // The next byte has moved to the shifter, leaving 15 of the 16 waiting; the transmit count sits
  // from bit 4 up.
  EXPECT_EQ(rd(kUfstat), 15u << 4);
  run_for(16 * kFrame);
  EXPECT_EQ(rd(kUfstat), 0u);
  EXPECT_EQ(out.size(), 17u);
  // The last byte out is the 17th written, so the one lost was the 18th.
  EXPECT_EQ(out.back().byte, 'a' + 16);
  wr(kUfcon, 0x1 | 0x4);  // Tx FIFO reset
  EXPECT_EQ(rd(kUfcon), 0x1u) << "the reset bits clear themselves";
}

TEST_F(UartTest, TransmitFifoInterruptsWhenTheCountFallsToTheTrigger) {
  polled_fifo();
  wr(kUfcon, 0x1 | 1u << 6);  // trigger 4
  for (int i = 0; i < 9; ++i) wr(kUtxh, 'x');  // 1 shifting, 8 waiting
  // Filling past the trigger on the way up must not interrupt; only the fall to it does.
  EXPECT_TRUE(tx_irqs.empty());
  run_for(10 * kFrame);
  // After n frames 8 - n bytes wait, so the count reaches 4 at the fourth frame. The further falls
  // to 3, 2, 1 and 0 add no request.
  EXPECT_EQ(tx_irqs, (std::vector<Time>{4 * kFrame}));
}

TEST_F(UartTest, HostBytesArriveOneTerminalFrameApart) {
  interrupt_no_fifo();
  for (char c : std::string("12")) uart.host_send(static_cast<std::uint8_t>(c));
  EXPECT_FALSE(uart.host_idle());
  run_for(Uart::kTerminalFrame - kPicosecond);
  EXPECT_EQ(rd(kUtrstat) & Uart::kRxReady, 0u);
  run_for(kPicosecond);
  EXPECT_EQ(rx_irqs, 1);
  EXPECT_EQ(rd(kUtrstat) & Uart::kRxReady, Uart::kRxReady);
  EXPECT_EQ(rd(kUrxh), '1');
  EXPECT_EQ(rd(kUtrstat) & Uart::kRxReady, 0u);
  run_for(Uart::kTerminalFrame);
  EXPECT_EQ(rx_irqs, 2);
  EXPECT_EQ(rd(kUrxh), '2');
  EXPECT_TRUE(uart.host_idle());
  // Ten bits at 115200 bit/s, cut to whole picoseconds.
  EXPECT_EQ(Uart::kTerminalFrame, 86'805'555 * kPicosecond);
}

// The host's queue is bounded: a host end that asks for the room never
// loses a byte; one that does not is told, and the model says so once.
TEST_F(UartTest, TheHostQueueIsBoundedAndSaysHowMuchRoomIsLeft) {
  interrupt_no_fifo();
  EXPECT_EQ(uart.host_room(), Uart::kHostQueue);
  // No time passes in this loop, so nothing drains and the queue fills exactly.
  for (std::size_t i = 0; i < Uart::kHostQueue; ++i) ASSERT_TRUE(uart.host_send('a'));
  EXPECT_EQ(uart.host_room(), 0u);
  EXPECT_FALSE(uart.host_send('b'));
  EXPECT_FALSE(uart.host_send('b'));
  EXPECT_EQ(diag.reports().size(), 1u);
  run_for(Uart::kTerminalFrame);
  EXPECT_EQ(uart.host_room(), 1u) << "each frame on the line makes room for one byte";
  EXPECT_EQ(rd(kUrxh), 'a');
}

TEST_F(UartTest, UnreadByteIsOverrunAndReportedInUerstat) {
  interrupt_no_fifo();
  wr(kUcon, 0x5 | Uart::kErrorIrq);
  uart.host_send('a');
  uart.host_send('b');
  // 'a' is still unread when 'b' arrives at the end of the second frame, which is the overrun.
  run_for(2 * Uart::kTerminalFrame);
  EXPECT_EQ(err_irqs, 1);
  EXPECT_EQ(rd(kUerstat), Uart::kOverrun);
  EXPECT_EQ(rd(kUerstat), 0u) << "reading the status clears it";
  EXPECT_EQ(rd(kUrxh), 'b') << "without FIFO the new byte takes the holding register";
}

TEST_F(UartTest, ReceiveFifoInterruptsAtTheTriggerAndOnTimeOut) {
  polled_fifo();
  wr(kUcon, 0x5 | Uart::kRxTimeout);
  for (int i = 0; i < 6; ++i) uart.host_send(static_cast<std::uint8_t>('0' + i));
  run_for(4 * Uart::kTerminalFrame);
  EXPECT_EQ(rx_irqs, 1) << "trigger level 4";
  EXPECT_EQ(rd(kUfstat), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rd(kUrxh), '0' + i);
  // '4' and '5' arrive here. Two bytes are below the trigger, so only the time-out can announce
  // them.
  run_for(2 * Uart::kTerminalFrame);
  EXPECT_EQ(rd(kUfstat), 2u);
  // The silence is counted from the last arrival in the UART's own frames of 87.5 us, 262.5 us in
  // all, not in the terminal's slightly shorter ones.
  run_for(3 * kFrame - kPicosecond);
  EXPECT_EQ(rx_irqs, 1);
  run_for(kPicosecond);
  EXPECT_EQ(rx_irqs, 2) << "three of the UART's frames of silence";
}

TEST_F(UartTest, ReceivingAtTheWrongRateGarbles) {
  interrupt_no_fifo();
  // 64000000 / (16 * 41) is about 97561 bit/s, some 15 % below the terminal's rate.
  wr(kUbrdiv, 40);
  uart.host_send('5');
  run_for(Uart::kTerminalFrame);
  EXPECT_NE(rd(kUrxh), '5');
  EXPECT_EQ(diag.reports().size(), 1u);
}

TEST_F(UartTest, TransmitOrReceiveOffDropsBytesWithAReport) {
  // UCON is left unwritten, so neither direction is enabled when the two bytes are offered.
  wr(kUbrdiv, 34);
  wr(kUlcon, 0x3);
  wr(kUtxh, 'x');
  uart.host_send('y');
  run_for(kSecond);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(rd(kUtrstat) & Uart::kRxReady, 0u);
  EXPECT_EQ(diag.reports().size(), 1u) << "one report covers the drops until the UART is set up again";
  wr(kUcon, 0x4);  // transmit only
  uart.host_send('z');
  run_for(kSecond);
  // The UCON write allowed a new report, and the receiver is still off, so dropping 'z' makes the
  // second one.
  EXPECT_EQ(diag.reports().size(), 2u);
}

}  // namespace
}  // namespace sim::soc
