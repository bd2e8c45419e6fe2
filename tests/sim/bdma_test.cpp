/*
 * Drives the BDMA controller through its registers and request lines and checks what it moves,
 * when it interrupts and when it stops. BdmaTest pairs it with a one-register port whose requests
 * the test raises by hand, so each unit can be counted. BdmaIisTest puts the IIS controller on the
 * same request line and lets virtual time pace the transfer. AudioRig builds that pair afresh for
 * each run, so that one transfer can be done unit by unit and in bursts and the two records
 * compared. In each setup the channel is programmed before requests are expected to move data.
 */
#include "soc/bdma.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "board/description.h"
#include "core_rig.h"
#include "soc/iis.h"

namespace sim::soc {
namespace {

constexpr std::uint32_t kCon = 0x0, kIsrc = 0x4, kIdes = 0x8, kIcnt = 0xc, kCsrc = 0x10, kCcnt = 0x18;
// Channel 1 has the same registers as channel 0, 0x20 further up.
constexpr std::uint32_t kCh1 = 0x20;
constexpr std::uint32_t kSdram = kS3cev40.sdram.base;
constexpr std::uint32_t kEnable = 1u << 20, kAutoReload = 1u << 21, kIntTc = 3u << 22, kIntUnit = 2u << 22;
constexpr std::uint32_t kQscIis = 1u << 30;
// Bits 31:30 mean the direction in BDIDES but the unit size in BDISRC, so kMemToIo and kHalf share
// a value and must not change places.
constexpr std::uint32_t kMemToIo = 1u << 30, kIoToMem = 2u << 30;
constexpr std::uint32_t kByte = 0u << 30, kHalf = 1u << 30, kWord = 2u << 30;
constexpr std::uint32_t kInc = 1u << 28, kDec = 2u << 28, kFixed = 3u << 28;

// An I/O register with room for one unit: a write lowers the request until
// the test asks again; reads hand out 0x1000, 0x1001, ...
class Port : public Device {
 public:
  void state(sim::StateIo&) override {}
  static constexpr std::uint32_t kBase = 0x01d14000;
  // Takes the very line the channel listens to, so that an access can lower it and the next
  // raise() is a new request.
  Port(Context& ctx, Line& req) : Device(ctx, "port", kBase, 0x4), req_(req) {
    define({{.name = "DATA",
             .offset = 0x0,
             .read =
                 [this] {
                   req_.lower();
                   handed.push_back(next_);
                   return next_++;
                 },
             .write =
                 [this](std::uint32_t v) {
                   written.push_back(v);
                   req_.lower();
                 }}});
  }
  std::vector<std::uint32_t> written, handed;

 private:
  Line& req_;
  std::uint32_t next_ = 0x1000;
};

class BdmaTest : public ::testing::Test, protected BareBus {
 protected:
  BdmaTest() {
    bus.attach(bdma);
    bus.attach(port);
    // Adding the level counts rising edges only: a falling edge adds 0.
    irq0.on_change([this](bool high) { irqs0 += high; });
    irq1.on_change([this](bool high) { irqs1 += high; });
  }
  // rd and wr call the device itself, not the bus, so a bus trace shows just the channel's own
  // accesses.
  std::uint32_t rd(std::uint32_t off) { return bdma.read(off, 4); }
  void wr(std::uint32_t off, std::uint32_t v) { bdma.write(off, v, 4); }
  // One request of the port, as a peripheral with room for one unit makes.
  void ask(unsigned n = 1) {
    // Each unit served lowers the line again, which lets one loop make n requests. If the channel
    // is off, the line stays high and the request stays pending.
    for (unsigned i = 0; i < n; ++i) req().raise();
  }
  Line& req() { return bdma.request(0, Bdma::kQscIis); }
  std::uint8_t* at(std::uint32_t addr) { return sdram.data() + (addr - kSdram); }
  // Halfword i reads 0xa000 + i, low byte first, so a value seen at the port tells which halfword
  // it came from. Holds for n up to 256.
  void fill16(std::uint32_t addr, int n) {
    for (int i = 0; i < n; ++i) {
      at(addr)[2 * i] = static_cast<std::uint8_t>(i);
      at(addr)[2 * i + 1] = 0xa0;
    }
  }
  // Programs channel 0 for halfwords from src to the port. The count is in bytes, so 8 means four
  // units; extra carries the reload and interrupt bits. Enable is set by a second write of BDICNT,
  // once addresses and count are in place.
  void play(std::uint32_t src, std::uint32_t bytes, std::uint32_t extra) {
    wr(kCon, 0);
    wr(kIsrc, kHalf | kInc | src);
    wr(kIdes, kMemToIo | kFixed | Port::kBase);
    wr(kIcnt, kQscIis | bytes | extra);
    wr(kIcnt, kQscIis | bytes | extra | kEnable);
  }

  Line irq0, irq1;
  int irqs0 = 0, irqs1 = 0;
  // Declaration order matters here: the channel needs both interrupt lines, and the port needs a
  // request line of the channel.
  Bdma bdma{ctx, bus, irq0, irq1};
  Port port{ctx, bdma.request(0, Bdma::kQscIis)};
};

TEST_F(BdmaTest, EachRequestMovesOneHalfwordToAFixedRegister) {
  fill16(kSdram + 0x100, 4);
  play(kSdram + 0x100, 8, kIntTc);
  EXPECT_TRUE(port.written.empty()) << "no request yet";
  ask(3);
  EXPECT_EQ(port.written, (std::vector<std::uint32_t>{0xa000, 0xa001, 0xa002}));
  // Three of four halfwords have moved: 8 - 6 = 2 bytes remain and the source stands 6 bytes on,
  // at 0x106, with its size and step bits still in place.
  EXPECT_EQ(rd(kCcnt) & 0xfffff, 2u);
  EXPECT_EQ(rd(kCsrc), kHalf | kInc | (kSdram + 0x106));
  EXPECT_EQ(irqs0, 0);
}

// Both sides of a unit go through the bus, which names the channel as the
// master of the access, not the CPU.
TEST_F(BdmaTest, TheTraceNamesTheChannelAsMasterOfBothSidesOfAUnit) {
  fill16(kSdram + 0x100, 1);
  play(kSdram + 0x100, 2, kIntTc);
  std::vector<std::string> lines;
  bus.set_trace([&](const std::string& l) { lines.push_back(l); });
  ask();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with(" bdma0 R16 sdram.0xc000100 = 0xa000")) << lines[0];
  EXPECT_TRUE(lines[1].ends_with(" bdma0 W16 port.DATA = 0xa000")) << lines[1];
}

TEST_F(BdmaTest, AUnitPastTheEndOfSdramStopsTheChannel) {
  // The source starts at the last halfword of SDRAM while the count asks for four, so only the
  // first unit has memory behind it.
  play(kSdram + kS3cev40.sdram.size - 2, 8, kIntTc);
  ask();
  EXPECT_EQ(port.written.size(), 1u) << "the last halfword of SDRAM moves";
  ask();
  EXPECT_EQ(port.written.size(), 1u) << "the next would start past the end";
  EXPECT_FALSE(bdma.enabled(0));
}

TEST_F(BdmaTest, TerminalCountInterruptsOnceAndStopsTheChannel) {
  fill16(kSdram, 4);
  play(kSdram, 8, kIntTc);
  EXPECT_EQ((rd(kCon) >> 4) & 3, 1u) << "running, not at terminal count yet";
  ask(4);
  EXPECT_EQ(irqs0, 1);
  EXPECT_FALSE(rd(kIcnt) & kEnable) << "a one-shot channel clears its enable bit";
  EXPECT_EQ((rd(kCon) >> 4) & 3, 2u) << "BDCON STE reads terminal count";
  ask(2);
  EXPECT_EQ(port.written.size(), 4u) << "nothing moves after the terminal count";
  EXPECT_EQ(irqs0, 1);
}

TEST_F(BdmaTest, AutoReloadRestartsFromTheStartAddress) {
  fill16(kSdram, 2);
  play(kSdram, 4, kAutoReload);
  // 4 bytes make a pass of two halfwords, so five requests are two full passes and the first unit
  // of a third.
  ask(5);
  EXPECT_EQ(port.written, (std::vector<std::uint32_t>{0xa000, 0xa001, 0xa000, 0xa001, 0xa000}));
  EXPECT_EQ(irqs0, 0) << "no interrupt with INTS 00";
  EXPECT_TRUE(bdma.enabled(0));

  play(kSdram, 4, kAutoReload | kIntTc);
  // Six units at two a pass reach the terminal count three times.
  ask(6);
  EXPECT_EQ(irqs0, 3) << "one interrupt per pass with INTS 11";
  EXPECT_TRUE(bdma.enabled(0));
}

TEST_F(BdmaTest, InterruptAfterEveryUnit) {
  play(kSdram, 6, kIntUnit);
  ask(3);
  // 6 bytes are three halfwords; the last unit, which also ends the count, still gives one
  // interrupt and not two.
  EXPECT_EQ(irqs0, 3);
}

TEST_F(BdmaTest, CancelStopsAndALaterEnableStartsAfresh) {
  fill16(kSdram, 4);
  play(kSdram, 8, kIntTc);
  ask(1);
  wr(kCon, 3);
  EXPECT_FALSE(bdma.enabled(0));
  EXPECT_EQ(rd(kCon) & 3, 0u) << "the command bits clear themselves";
  // With the channel off nobody touches the port, so the line stays high. That is the request the
  // next enable serves at once, inside play().
  ask(1);
  EXPECT_EQ(port.written.size(), 1u);
  play(kSdram, 8, kIntTc);
  ASSERT_EQ(port.written.size(), 2u) << "the request left pending is served as soon as the channel is enabled";
  EXPECT_EQ(port.written.back(), 0xa000u) << "from the initial registers";
}

TEST_F(BdmaTest, ControlBitsWrittenAfterTheEnableCount) {
  // The driver enables first and sets auto-reload or the interrupt after.
  fill16(kSdram, 2);
  wr(kIsrc, kHalf | kInc | kSdram);
  wr(kIdes, kMemToIo | kFixed | Port::kBase);
  wr(kIcnt, kQscIis | 4);
  wr(kIcnt, kQscIis | 4 | kEnable);
  // Enable is already set, so this write only adds the interrupt to a running channel. The 4 bytes
  // then take two requests and end in one interrupt.
  wr(kIcnt, kQscIis | 4 | kEnable | kIntTc);
  ask(2);
  EXPECT_EQ(irqs0, 1);
}

TEST_F(BdmaTest, OnlyTheSelectedRequestSourceIsHeard) {
  play(kSdram, 8, 0);
  // Right channel but wrong source, then right source but wrong channel: neither may reach the
  // port.
  bdma.request(0, Bdma::kQscUart).raise();
  bdma.request(1, Bdma::kQscIis).raise();
  EXPECT_TRUE(port.written.empty());
}

TEST_F(BdmaTest, IoToMemoryWithEachUnitSizeAndStep) {
  struct Case {
    std::uint32_t size, step;
    unsigned width;
    int direction;
  };
  const Case cases[] = {{kByte, kInc, 1, 1}, {kHalf, kInc, 2, 1}, {kWord, kInc, 4, 1}, {kHalf, kDec, 2, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "width " << c.width << " direction " << c.direction);
    // The filler makes bytes the channel failed to write stand out. It covers both sides of the
    // destination, since the decrementing case goes down from 0x100 to 0xfc.
    std::fill(sdram.begin(), sdram.begin() + 0x200, 0xee);
    std::uint32_t dst = kSdram + 0x100;
    port.handed.clear();
    wr(kIsrc, c.size | kFixed | Port::kBase);
    wr(kIdes, kIoToMem | c.step | dst);
    wr(kIcnt, kQscIis | 3 * c.width | kEnable | kIntTc);
    ask(3);
    for (int i = 0; i < 3; ++i) {
      std::uint8_t* p = at(dst + static_cast<std::uint32_t>(c.direction * i * static_cast<int>(c.width)));
      std::uint32_t v = 0;
      // Puts the unit together low byte first, the order in which the channel has to store it.
      for (unsigned b = 0; b < c.width; ++b) v |= static_cast<std::uint32_t>(p[b]) << (8 * b);
      // The port hands out values wider than a byte, so only the low bits that fit the unit are
      // compared: 0x1001 arrives as 0x01 in the byte case. Width 4 is apart because shifting a
      // 32-bit 1 by 32 is undefined.
      std::uint32_t mask = c.width == 4 ? ~0u : (1u << (8 * c.width)) - 1;
      ASSERT_EQ(port.handed.size(), 3u);
      EXPECT_EQ(v, port.handed[static_cast<std::size_t>(i)] & mask) << "unit " << i;
    }
  }
  // One terminal count for each of the four cases.
  EXPECT_EQ(irqs0, 4);
}

TEST_F(BdmaTest, ChannelOneInterruptsOnItsOwnLine) {
  wr(kCh1 + kIsrc, kHalf | kInc | kSdram);
  wr(kCh1 + kIdes, kMemToIo | kFixed | Port::kBase);
  wr(kCh1 + kIcnt, (2u << 30) | 2 | kEnable | kIntTc);  // QSC 10: UART1
  bdma.request(1, Bdma::kQscUart).raise();
  EXPECT_EQ(irqs1, 1);
  EXPECT_EQ(irqs0, 0);
}

TEST_F(BdmaTest, AnUnmappedAddressIsReportedAndStopsTheChannel) {
  wr(kIsrc, kHalf | kInc | kSdram);
  // No device of this rig answers at the destination, so the first unit fails and the channel
  // stops with its count unfinished.
  wr(kIdes, kMemToIo | kFixed | 0x01d9c000);
  wr(kIcnt, kQscIis | 8 | kEnable);
  ask(1);
  EXPECT_FALSE(bdma.enabled(0));
  ASSERT_FALSE(diag.reports().empty());
  EXPECT_NE(diag.reports().back().text.find("0x1d9c000"), std::string::npos);
}

// BDMA0 feeding the IIS controller as the driver sets both up.
class BdmaIisTest : public BdmaTest {
 protected:
  BdmaIisTest() {
    iis.connect({[this](const IisClocking&, AudioFrame f) {
                   frames.push_back(f);
                   last = sched.now();
                 },
                 [this](const IisClocking&) {
                   // Counting before use makes the first frame (1, ~1). The right sample is the
                   // complement of the left, so swapped or shifted halves show up.
                   ++mic;
                   return AudioFrame{static_cast<std::int16_t>(mic), static_cast<std::int16_t>(~mic)};
                 }});
    mclk.set_hz(64'000'000);
    irq0.on_change([this](bool high) {
      if (high) {
        tc_at = sched.now();
        // Clearing bit 0 stops the controller at the terminal count, so no frames follow the
        // buffer during the rest of the second.
        iis.write(0x0, iis.read(0x0, 4) & ~1u, 4);  // what isr_bdma0 does
      }
    });
    bus.attach(iis);
    iis.write(0x8, 0x77, 4);
    iis.write(0xc, 0xf00, 4);
    iis.write(0x0, 0x32, 4);
  }
  Iis iis{ctx, bdma.request(0, Bdma::kQscIis)};
  std::vector<AudioFrame> frames;
  Time last = 0, tc_at = 0;
  int mic = 0;
};

TEST_F(BdmaIisTest, PlaybackMovesEveryFrameAtTheFrameRateAndInterruptsAtTheLast) {
  constexpr int kFrames = 500;
  for (int i = 0; i < 2 * kFrames; ++i) {
    // Each sample differs from its neighbours, and the largest, 999 * 37 - 9000 = 27963, still
    // fits 16 bits. Even samples are left, odd ones right.
    std::int16_t s = static_cast<std::int16_t>(i * 37 - 9000);
    std::memcpy(at(kSdram + 0x10000 + 2 * static_cast<std::uint32_t>(i)), &s, 2);
  }
  wr(kIsrc, kHalf | kInc | (kSdram + 0x10000));
  wr(kIdes, kMemToIo | kFixed | (Iis::kBase + 0x10));
  wr(kIcnt, kQscIis | 4 * kFrames | kEnable | kIntTc);
  iis.write(0x4, 0x89, 4);
  Time t0 = sched.now();
  iis.write(0x0, 0x33, 4);
  sched.advance_to(t0 + kSecond);
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames)) << "every frame of the buffer, none left in the FIFO";
  for (int i = 0; i < kFrames; ++i)
    ASSERT_EQ(frames[static_cast<std::size_t>(i)],
              (AudioFrame{static_cast<std::int16_t>(2 * i * 37 - 9000), static_cast<std::int16_t>((2 * i + 1) * 37 - 9000)}))
        << "frame " << i;
  // 500 frames of 32 µs are 16 ms. The interrupt has to fall on the last frame itself: earlier,
  // and the handler's stop would cut off the end.
  EXPECT_EQ(tc_at, t0 + kFrames * 32 * kMicrosecond);
  EXPECT_EQ(last, tc_at);
  EXPECT_EQ(iis.tx_underruns(), 0u);
}

TEST_F(BdmaIisTest, RecordingFillsTheBufferInOrder) {
  constexpr int kFrames = 300;
  wr(kIsrc, kHalf | kFixed | (Iis::kBase + 0x10));
  wr(kIdes, kIoToMem | kInc | (kSdram + 0x20000));
  wr(kIcnt, kQscIis | 4 * kFrames | kEnable | kIntTc);
  iis.write(0x4, 0x49, 4);
  Time t0 = sched.now();
  iis.write(0x0, 0x33, 4);
  sched.advance_to(t0 + kSecond);
  for (int i = 0; i < kFrames; ++i) {
    std::int16_t l, r;
    std::memcpy(&l, at(kSdram + 0x20000 + 4 * static_cast<std::uint32_t>(i)), 2);
    std::memcpy(&r, at(kSdram + 0x20002 + 4 * static_cast<std::uint32_t>(i)), 2);
    ASSERT_EQ(l, i + 1) << "frame " << i;
    ASSERT_EQ(r, static_cast<std::int16_t>(~(i + 1)));
  }
  // The halfword just behind 300 frames of 4 bytes; a stray frame would leave its left sample
  // here.
  std::int16_t after;
  std::memcpy(&after, at(kSdram + 0x20000 + 4 * kFrames), 2);
  EXPECT_EQ(after, 0) << "nothing written past the buffer";
  EXPECT_EQ(tc_at, t0 + kFrames * 32 * kMicrosecond);
  EXPECT_EQ(iis.rx_count(), 0u);
}

// BDMA0 and the IIS controller on their own, to run a transfer twice: with
// the bus traced, every unit goes through the bus by itself; without, a run
// of frames moves in bursts. Nothing that shows may differ.
struct AudioRig : BareBus {
  struct Seen {
    std::vector<std::pair<Time, AudioFrame>> frames;
    std::vector<Time> interrupts;
    std::vector<std::uint32_t> counts;  // BDCCNT0 and BDCSRC0 or BDCDES0 as the core reads them
    std::vector<std::uint8_t> memory;
    std::uint64_t units = 0, underruns = 0, overruns = 0;
    bool operator==(const Seen&) const = default;
  };
  explicit AudioRig(bool traced) {
    // The trace throws its lines away; having one set is what makes the units go one by one.
    if (traced) bus.set_trace([](const std::string&) {});
    bus.attach(bdma);
    bus.attach(iis);
    mclk.set_hz(64'000'000);
    // Records the time the frame carries rather than the scheduler's, as a burst handles a run of
    // frames together.
    iis.connect({[this](const IisClocking& c, AudioFrame f) { seen.frames.push_back({c.at, f}); },
                 [this](const IisClocking& c) {
                   ++mic;
                   AudioFrame f{static_cast<std::int16_t>(mic), static_cast<std::int16_t>(~mic)};
                   seen.frames.push_back({c.at, f});
                   return f;
                 }});
    // Only notes the time and leaves the controller running, so what happens after the terminal
    // count, underruns and overruns included, is compared too.
    irq0.on_change([this](bool high) {
      if (high) seen.interrupts.push_back(sched.now());
    });
  }
  void reg(std::uint32_t addr, std::uint32_t v) { bus.write(addr, v, 4); }
  std::uint32_t reg(std::uint32_t addr) {
    std::uint32_t v = 0;
    bus.read(addr, 4, v);
    return v;
  }
  Line irq0, irq1;
  Bdma bdma{ctx, bus, irq0, irq1};
  Iis iis{ctx, bdma.request(0, Bdma::kQscIis)};
  Seen seen;
  int mic = 0;
};

TEST(BdmaIisBursts, MoveWhatTheUnitsOneByOneWould) {
  constexpr std::uint32_t kBuffer = kSdram + 0x30000, kFifo = Iis::kBase + 0x10;
  constexpr std::uint32_t kIiscon = Iis::kBase, kIismod = Iis::kBase + 0x4, kIispsr = Iis::kBase + 0x8,
                          kIisfcon = Iis::kBase + 0xc;
  constexpr std::uint32_t kBdma = Bdma::kBase;
  struct Case {
    const char* what;
    bool play;
    std::uint32_t bytes, extra, step;
    Time push_at = 0;  // the core puts a sample in the transmit FIFO then
  };
  // At 32 µs a frame the 40 ms run outlasts each buffer: 700 frames end at 22.4 ms, and the
  // 250-frame loop makes five passes. The sizes with 2 bytes more end on a lone left sample.
  const Case cases[] = {
      {"playback to its terminal count", true, 4 * 700, kIntTc, kInc},
      {"playback of half a frame more", true, 4 * 300 + 2, kIntTc, kInc},
      {"playback in a loop", true, 4 * 250, kAutoReload, kInc},
      {"playback backwards", true, 4 * 400, kIntTc, kDec},
      {"playback with a sample from the core", true, 4 * 500, kIntTc, kInc, 3 * kMillisecond + 7 * kMicrosecond},
      {"recording to its terminal count", false, 4 * 600, kIntTc, kInc},
      {"recording of half a frame more", false, 4 * 200 + 2, kIntTc, kInc},
      {"recording in a loop", false, 4 * 150, kAutoReload, kInc},
  };
  auto run = [&](const Case& c, bool traced) {
    AudioRig r(traced);
    // i * 7 alone would repeat every 256 bytes; adding i / 256 shifts each block, so byte 0 is 0
    // and byte 256 is 1.
    for (std::uint32_t i = 0; i < 2048; ++i) r.sdram[kBuffer - kSdram + i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    // Going backwards starts at the last halfword, so 1600 bytes begin at offset 1598.
    std::uint32_t mem = c.step == kDec ? kBuffer + c.bytes - 2 : kBuffer;
    r.reg(kIispsr, 0x77);
    r.reg(kIisfcon, 0xf00);
    r.reg(kIiscon, 0x32);
    r.reg(kBdma + kIsrc, kHalf | (c.play ? c.step | mem : kFixed | kFifo));
    r.reg(kBdma + kIdes, c.play ? kMemToIo | kFixed | kFifo : kIoToMem | c.step | mem);
    r.reg(kBdma + kIcnt, kQscIis | c.bytes | c.extra);
    r.reg(kBdma + kIcnt, kQscIis | c.bytes | c.extra | kEnable);
    r.reg(kIismod, c.play ? 0x89 : 0x49);
    r.reg(kIiscon, 0x33);
    // The core looks at the channel now and then, at times no batch is aligned to.
    for (Time t = 0; t < 40 * kMillisecond; t += 1234567 * kNanosecond) {
      // True once at most: for 3.007 ms it is the look at 3.703701 ms, the previous one being at
      // 2.469134 ms. Time first stops at push_at, so the sample goes in at that exact moment; 0
      // means no sample.
      if (c.push_at && r.sched.now() < c.push_at && t >= c.push_at) {
        r.sched.advance_to(c.push_at);
        r.bus.write(kFifo, 0x1234, 2);
      }
      r.sched.advance_to(t);
      r.seen.counts.push_back(r.reg(kBdma + kCcnt));
      // Reads the address on the memory side, the one that moves; kCsrc + 4 is BDCDES0. A look in
      // the middle of a burst must see the address and count that single units would have reached.
      r.seen.counts.push_back(r.reg(kBdma + (c.play ? kCsrc : kCsrc + 4)));
    }
    r.seen.memory.assign(r.sdram.begin() + (kBuffer - kSdram), r.sdram.begin() + (kBuffer - kSdram) + 2048);
    r.seen.units = r.bdma.units(0);
    r.seen.underruns = r.iis.tx_underruns();
    r.seen.overruns = r.iis.rx_overruns();
    return r.seen;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AudioRig::Seen one_by_one = run(c, true), bursts = run(c, false);
    // Keeps the comparison from passing on two runs that moved nothing.
    EXPECT_GT(one_by_one.units, 0u);
    EXPECT_EQ(bursts.units, one_by_one.units);
    EXPECT_EQ(bursts.frames, one_by_one.frames);
    EXPECT_EQ(bursts.interrupts, one_by_one.interrupts);
    EXPECT_EQ(bursts.counts, one_by_one.counts);
    EXPECT_EQ(bursts.memory, one_by_one.memory);
    EXPECT_EQ(bursts.underruns, one_by_one.underruns);
    EXPECT_EQ(bursts.overruns, one_by_one.overruns);
  }
}

}  // namespace
}  // namespace sim::soc
