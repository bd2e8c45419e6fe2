#include "soc/iis.h"

#include <gtest/gtest.h>

#include <vector>

#include "model_context.h"

namespace sim::soc {
namespace {

constexpr std::uint32_t kIiscon = 0x0, kIismod = 0x4, kIispsr = 0x8, kIisfcon = 0xc, kIisfif = 0x10;
// Values of the driver's two set-ups.
constexpr std::uint32_t kModTxRx16 = 0xc9, kModTx16 = 0x89, kModRx16 = 0x49, kPsrDiv8 = 0x77;
// kFifosDma is kFifosOn plus the bits that put the FIFOs in DMA access. kStartPrescaler joins the
// prescaler bit 0x02 with the start bit 0x01; writing 0x02 alone pauses the interface.
constexpr std::uint32_t kFifosOn = 0x300, kFifosDma = 0xf00, kStartPrescaler = 0x03, kDmaRequests = 0x30;

class IisTest : public ::testing::Test, public ModelContext {
 protected:
  IisTest() {
    mclk.set_hz(64'000'000);
    // The transmit side keeps c.at, the frame's own time, rather than the scheduler's time,
    // because a batch can deliver frames later than they were due.
    iis.connect({[this](const IisClocking& c, AudioFrame f) {
                   sent.push_back(f);
                   sent_at.push_back(c.at);
                   clocking = c;
                 },
                 [this](const IisClocking&) {
                   // Incoming frame n is (n, -n), so a lost frame shows as a gap in the numbers
                   // and swapped channels show as a wrong sign.
                   ++next;
                   return AudioFrame{static_cast<std::int16_t>(next), static_cast<std::int16_t>(-next)};
                 }});
  }
  std::uint32_t rd(std::uint32_t off) { return iis.read(off, 4); }
  void wr(std::uint32_t off, std::uint32_t v) { iis.write(off, v, 4); }
  void push(std::int16_t s) { iis.write(kIisfif, static_cast<std::uint16_t>(s), 2); }
  // The FIFO register is accessed as a halfword, one sample at a time; the cast brings back the
  // sign of negative samples.
  std::int16_t pop() { return static_cast<std::int16_t>(iis.read(kIisfif, 2)); }
  unsigned tx_count() { return (rd(kIisfcon) >> 4) & 0xf; }
  unsigned rx_count() { return rd(kIisfcon) & 0xf; }
  // IISCON is written last because its start bit sets the frame clock going; divider, mode and
  // FIFO set-up have to be in place by then.
  void start(std::uint32_t mod, std::uint32_t fcon = kFifosOn, std::uint32_t con = kStartPrescaler) {
    wr(kIispsr, kPsrDiv8);
    wr(kIismod, mod);
    wr(kIisfcon, fcon);
    wr(kIiscon, con);
  }

  // A DMA stand-in that may interrupt at any unit: the interface moves every frame at its time.
  DmaRequest dreq = [] {
    DmaRequest r;
    // With an interrupt possible after a single unit the model cannot batch frames, so tests see
    // them without having to touch a register first. The batching test puts its own function here.
    r.set_units_before_interrupt([] { return std::uint64_t{1}; });
    return r;
  }();
  // Built from dreq, so it must stay declared after it: members are constructed in order of
  // declaration.
  Iis iis{ctx, dreq};
  std::vector<AudioFrame> sent;
  std::vector<Time> sent_at;
  IisClocking clocking;
  int next = 0;
};

TEST_F(IisTest, FrameRateFollowsMclkPrescalerAndCodecClock) {
  struct Case {
    std::uint64_t mclk;
    std::uint32_t psr, mod;
    Time period;  // of one frame
  };
  const Case cases[] = {
      {64'000'000, 0x77, kModTx16, 32 * kMicrosecond},               // the driver's 31250 frames/s
      {64'000'000, 0x33, kModTx16, 16 * kMicrosecond},               // divide by 4
      {64'000'000, 0x77, kModTx16 | 0x4, 48 * kMicrosecond},         // 384 fs
      {8'000'000, 0x00, kModTx16, 32 * kMicrosecond},                // crystal, no division
      {64'000'000, 0xff, kModTx16, 64'000 * kNanosecond},            // divide by 16
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mclk " << c.mclk << " IISPSR " << hex(c.psr) << " IISMOD " << hex(c.mod));
    // Stopping first gives each case a fresh start, so its first frame is due one full period
    // after t0 and owes nothing to the previous clock.
    wr(kIiscon, 0);
    sent.clear();
    sent_at.clear();
    mclk.set_hz(c.mclk);
    wr(kIispsr, c.psr);
    wr(kIismod, c.mod);
    wr(kIisfcon, kFifosOn);
    Time t0 = sched.now();
    wr(kIiscon, kStartPrescaler);
    // The extra half period puts the end of the run clearly between frame 1000 and frame 1001.
    // Nothing was queued, so these are frames of silence, which still go out on time.
    run_for(1000 * c.period + c.period / 2);
    ASSERT_EQ(sent.size(), 1000u) << "one frame per period, the first one period after the start";
    EXPECT_EQ(sent_at.front(), t0 + c.period);
    EXPECT_EQ(sent_at.back(), t0 + 1000 * c.period) << "no drift over many frames";
    EXPECT_DOUBLE_EQ(clocking.frame_hz, static_cast<double>(kSecond) / static_cast<double>(c.period));
  }
}

TEST_F(IisTest, OneSecondAtTheDriversSettingsIs31250Frames) {
  start(kModTx16);
  run_for(kSecond);
  EXPECT_EQ(iis.frames(), 31250u);
  EXPECT_DOUBLE_EQ(clocking.codec_clock_hz, 8e6);
  EXPECT_EQ(clocking.fs, 256u);
}

TEST_F(IisTest, AMclkChangeRetimesTheFrames) {
  mclk.set_hz(8'000'000);
  start(kModTx16);  // 8 MHz / 8 / 256: 256 us a frame
  // The first frame is due at 256 us, so 44 us of the second have passed when the clock changes.
  run_for(300 * kMicrosecond);
  ASSERT_EQ(sent.size(), 1u);
  Time change = sched.now();
  mclk.set_hz(64'000'000);  // now 32 us
  run_for(100 * kMicrosecond);
  ASSERT_EQ(sent.size(), 4u);
  // The frame in progress starts over with the new period: it comes 32 us after the change, with
  // no credit for the 44 us already spent. The next ones follow at 64 and 96 us.
  EXPECT_EQ(sent_at[1], change + 32 * kMicrosecond);
  EXPECT_EQ(sent_at[3], change + 96 * kMicrosecond);
}

TEST_F(IisTest, NoFramesWhileTheInterfaceIsOffAndPauseKeepsTheFifo) {
  wr(kIispsr, kPsrDiv8);
  wr(kIismod, kModTx16);
  wr(kIisfcon, kFifosOn);
  wr(kIiscon, 0x02);  // prescaler only
  for (std::int16_t s : {1, 2, 3, 4}) push(s);
  run_for(kMillisecond);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(tx_count(), 4u) << "samples may be queued before the start";

  wr(kIiscon, kStartPrescaler);
  // 40 us is one frame of 32 us plus some slack, so a single frame takes the samples 1 and 2 and
  // leaves two queued over the pause.
  run_for(40 * kMicrosecond);
  wr(kIiscon, 0x02);
  run_for(kMillisecond);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(tx_count(), 2u);
  wr(kIiscon, kStartPrescaler);
  run_for(40 * kMicrosecond);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1], (AudioFrame{3, 4}));
}

TEST_F(IisTest, TransmitFifoCountsAndOrder) {
  wr(kIispsr, kPsrDiv8);
  wr(kIismod, kModTx16);
  wr(kIisfcon, kFifosOn);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(tx_count(), static_cast<unsigned>(i));
    push(static_cast<std::int16_t>(100 + i));
  }
  EXPECT_EQ(tx_count(), 8u);
  push(999);
  EXPECT_EQ(tx_count(), 8u) << "a ninth sample does not fit";
  ASSERT_EQ(diag.reports().size(), 1u);
  EXPECT_NE(diag.reports()[0].text.find("full transmit FIFO"), std::string::npos);

  wr(kIiscon, kStartPrescaler);
  // Eight samples fill four frames, from (100, 101) to (106, 107), so the fifth finds the FIFO
  // empty. The refused 999 must not turn up in it.
  run_for(5 * 32 * kMicrosecond);
  ASSERT_EQ(sent.size(), 5u);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(sent[static_cast<std::size_t>(i)],
              (AudioFrame{static_cast<std::int16_t>(100 + 2 * i), static_cast<std::int16_t>(101 + 2 * i)}));
  EXPECT_EQ(sent[4], AudioFrame{}) << "an empty FIFO sends silence";
  EXPECT_EQ(iis.tx_underruns(), 1u);
  EXPECT_EQ(tx_count(), 0u);
}

TEST_F(IisTest, FifoCountFieldsAreReadOnly) {
  wr(kIisfcon, kFifosOn);
  push(1);
  // Tries to set both count fields to 15. One sample is queued, so the transmit count in bits 4 to
  // 7 must still read 1, which is 0x10.
  wr(kIisfcon, kFifosOn | 0xff);
  EXPECT_EQ(rd(kIisfcon), kFifosOn | 0x10u);
}

TEST_F(IisTest, ReceiveFifoFillsWithTheCodecsFramesInOrder) {
  start(kModRx16);
  run_for(3 * 32 * kMicrosecond);
  EXPECT_EQ(rx_count(), 6u);
  EXPECT_TRUE(sent.empty()) << "receive only: nothing goes out";
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(pop(), i);
    EXPECT_EQ(pop(), -i);
  }
  EXPECT_EQ(rx_count(), 0u);
  // An empty FIFO reads as 0, and the read leaves the count at 0 instead of wrapping it.
  EXPECT_EQ(pop(), 0);
  EXPECT_EQ(diag.reports().size(), 1u) << "reading an empty FIFO is reported";

  // Frames 4 to 7 fill the eight places and frame 8 finds no room, which gives one overrun and
  // leaves frame 4 at the head.
  run_for(5 * 32 * kMicrosecond);
  EXPECT_EQ(rx_count(), 8u) << "full after four frames";
  EXPECT_EQ(iis.rx_overruns(), 1u);
  EXPECT_EQ(pop(), 4) << "the overrun drops the new frame, not the queued ones";
}

TEST_F(IisTest, TransmitDmaRequestAsksOnlyForTheFrameBeingLoaded) {
  // A DMA stand-in: on each request it writes the next sample.
  std::int16_t value = 0;
  int served = 0;
  dreq.on_change([&](bool high) {
    // The argument holds the level at the time of the change, while push() can lower the line
    // inside the loop, so the live level is asked again before every sample. The limit of 1000
    // ends the loop if the request never drops.
    while (high && dreq.level() && served < 1000) {
      ++served;
      push(++value);
    }
  });
  start(kModTx16, kFifosDma, kStartPrescaler | kDmaRequests);
  EXPECT_EQ(served, 0) << "nothing is asked for before the first frame";
  run_for(3 * 32 * kMicrosecond);
  // Two samples for each of three frames. The third frame is already (5, 6), so the request for a
  // frame is raised and served before that frame leaves.
  EXPECT_EQ(served, 6);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2], (AudioFrame{5, 6}));
  EXPECT_FALSE(dreq.level());
  EXPECT_EQ(iis.tx_underruns(), 0u);
}

TEST_F(IisTest, ReceiveDmaRequestIsHighWhileTheFifoHoldsData) {
  start(kModRx16, kFifosDma, kStartPrescaler | kDmaRequests);
  EXPECT_FALSE(dreq.level());
  run_for(32 * kMicrosecond);
  EXPECT_TRUE(dreq.level());
  // One frame brought two samples; after the first pop one is left and the request has to stay up.
  pop();
  EXPECT_TRUE(dreq.level());
  pop();
  EXPECT_FALSE(dreq.level());
}

// A DMA that will not interrupt for a while lets the interface move frames
// in batches: each keeps its own time, any access to the controller first
// brings every frame due by then, and no batch runs past the interrupt.
TEST_F(IisTest, FramesFedByADmaThatWillNotInterruptMoveInBatchesAtTheirTimes) {
  // At two samples a frame, 400 units last for exactly 200 frames.
  std::uint64_t units_left = 400;  // the DMA interrupts when it has moved them all
  Time last_unit_moved_at = 0;
  dreq.set_units_before_interrupt([&] { return units_left; });
  dreq.on_change([&](bool high) {
    while (high && dreq.level() && units_left > 0) {
      if (--units_left == 0) last_unit_moved_at = sched.now();
      push(7);
    }
  });
  Time t0 = sched.now();
  start(kModTx16, kFifosDma, kStartPrescaler | kDmaRequests);
  // The extra microsecond places the fifth frame before the end of the run, not right on it.
  run_for(5 * 32 * kMicrosecond + kMicrosecond);
  EXPECT_TRUE(sent.empty()) << "nothing has looked yet";
  // The value does not matter; the access itself makes the model catch up with the five frames
  // due.
  rd(kIiscon);
  ASSERT_EQ(sent.size(), 5u) << "a read of the controller brings the frames due by now";
  for (std::size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent_at[i], t0 + (i + 1) * 32 * kMicrosecond) << i;
  run_for(250 * 32 * kMicrosecond);
  ASSERT_GE(sent.size(), 200u);
  for (std::size_t i = 0; i < sent.size(); ++i) ASSERT_EQ(sent_at[i], t0 + (i + 1) * 32 * kMicrosecond) << i;
  EXPECT_EQ(last_unit_moved_at, t0 + 200 * 32 * kMicrosecond) << "the last unit moved at its own frame's time";
}

TEST_F(IisTest, DmaRequestsNeedTheirEnableBits) {
  // Each half leaves out one of the two enables and receives a frame, so the FIFO has data to ask
  // for and the missing bit is what holds the line low.
  start(kModRx16, kFifosDma, kStartPrescaler);  // IISCON DMA requests off
  run_for(32 * kMicrosecond);
  EXPECT_FALSE(dreq.level());
  start(kModRx16, kFifosOn, kStartPrescaler | kDmaRequests);  // FIFO in normal access
  run_for(32 * kMicrosecond);
  EXPECT_FALSE(dreq.level());
}

TEST_F(IisTest, SettingsTheModelCannotHonourAreReported) {
  struct Case {
    std::uint32_t mod, psr;
    const char* says;
  };
  const Case cases[] = {
      {kModTx16 | 0x100, kPsrDiv8, "slave mode"},
      {0x81, kPsrDiv8, "8-bit"},
      {0x88, kPsrDiv8, "16 fs"},
      {kModTx16, 0x73, "prescalers differ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    wr(kIiscon, 0);
    // Taken before the set-up writes, so exactly one report must come from the whole sequence:
    // neither the single writes nor the start may add a second.
    std::size_t before = diag.reports().size();
    wr(kIispsr, c.psr);
    wr(kIismod, c.mod);
    wr(kIisfcon, kFifosOn);
    wr(kIiscon, kStartPrescaler);
    ASSERT_EQ(diag.reports().size(), before + 1);
    EXPECT_NE(diag.reports().back().text.find(c.says), std::string::npos) << diag.reports().back().text;
  }
  // Frames sent by the cases above are still in the list, so the check compares sizes instead of
  // asking for an empty one.
  std::size_t before = sent.size();
  wr(kIiscon, 0);
  wr(kIismod, kModTx16 | 0x100);
  wr(kIiscon, kStartPrescaler);
  run_for(kMillisecond);
  EXPECT_EQ(sent.size(), before) << "a slave with no clock source moves nothing";
}

}  // namespace
}  // namespace sim::soc
