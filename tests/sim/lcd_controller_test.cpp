#include "soc/lcd_controller.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "board/lcd_panel.h"
#include "model_context.h"

namespace sim::soc {
namespace {

constexpr std::uint32_t kLcdcon1 = 0x00, kLcdcon2 = 0x04, kLcdsaddr1 = 0x08, kLcdsaddr2 = 0x0c, kLcdsaddr3 = 0x10;
constexpr std::uint32_t kSdramBase = 0x0c000000, kSdramSize = 8u << 20;
constexpr std::uint32_t kFrameBuffer = 0x0c1009a0;  // where the firmware's lcd_buffer may lie
constexpr std::uint32_t kFrameBytes = 38400;
// The firmware's settings: CLKVAL 0x1c, 4-bit single scan, 320 x 240, 16 grey, byte swap.
constexpr std::uint32_t kCon1 = 0x1c020, kCon2 = 0x13cef, kSaddr3 = 0x50;
constexpr Time kFramePeriod64MHz = 1'077'120ull * kSecond / 64'000'000;  // 240 * (80 * 56 + 8) MCLK

class LcdControllerTest : public ::testing::Test, public ModelContext {
 protected:
  LcdControllerTest() {
    mclk.set_hz(64'000'000);
  }
  void wr(std::uint32_t off, std::uint32_t v) { lcd.write(off, v, 4); }
  std::uint32_t rd(std::uint32_t off) { return lcd.read(off, 4); }
  std::uint8_t& mem(std::uint32_t addr) { return sdram[addr - kSdramBase]; }
  // The registers as the firmware's lcd_init leaves them, for a buffer at `a`.
  void program(std::uint32_t a = kFrameBuffer, bool bswp = true) {
    wr(kLcdcon1, kCon1);
    wr(kLcdcon2, kCon2);
    wr(kLcdsaddr1, 0x10000000 | (a >> 1));
    wr(kLcdsaddr2, (bswp ? 0x20000000u : 0u) | (((a + kFrameBytes) & 0x3fffff) >> 1));
    wr(kLcdsaddr3, kSaddr3);
  }
  void video_on() { wr(kLcdcon1, rd(kLcdcon1) | 1); }
  void video_off() { wr(kLcdcon1, rd(kLcdcon1) & ~1u); }
  bool reported(const std::string& part) const {
    for (const auto& r : diag.reports())
      if (r.text.find(part) != std::string::npos) return true;
    return false;
  }

  std::vector<std::uint8_t> sdram = std::vector<std::uint8_t>(kSdramSize, 0);
  Bus bus{diag};
  const Bus::Ram& ram = bus.attach({"sdram", kSdramBase, kSdramSize, sdram.data()});
  LcdController lcd{ctx, bus};
  board::LcdPanel panel{lcd.video(), diag};
  std::optional<board::LcdPanel::Viewer> viewer{std::in_place, panel};  // most tests look all along
  // The frame fetches the bus traces from now on.
  std::vector<std::string>& count_fetches() {
    bus.set_trace([this](const std::string& l) { fetches.push_back(l); });
    return fetches;
  }
  std::vector<std::string> fetches;
};

TEST_F(LcdControllerTest, PanelIsBlankUntilEnvidAndAgainAfterIt) {
  for (std::uint32_t i = 0; i < kFrameBytes; ++i) mem(kFrameBuffer + i) = 0xff;
  program();
  run_for(10 * kFramePeriod64MHz);
  EXPECT_FALSE(panel.lit());
  EXPECT_EQ(panel.level(0, 0), 0) << "programmed but not enabled shows nothing";

  video_on();
  run_for(kFramePeriod64MHz - 1);
  EXPECT_FALSE(panel.lit()) << "the first frame is complete only after one period";
  run_for(1);
  ASSERT_TRUE(panel.lit());
  EXPECT_EQ(panel.level(0, 0), 15);
  EXPECT_EQ(panel.level(319, 239), 15);

  video_off();
  EXPECT_FALSE(panel.lit());
  EXPECT_EQ(panel.level(319, 239), 0) << "blank at once, not at the next frame";
  std::uint64_t frames = panel.frames();
  run_for(5 * kFramePeriod64MHz);
  EXPECT_EQ(panel.frames(), frames);
  EXPECT_TRUE(diag.reports().empty());
}

TEST_F(LcdControllerTest, ByteSwapBitChoosesTheOrderOfBytesInAWord) {
  struct Case {
    bool bswp;
    std::uint8_t first8[8];  // levels of pixels 0..7 of line 0
  };
  const Case cases[] = {
      {true, {0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x8}},   // ascending bytes, high nibble left
      {false, {0x7, 0x8, 0x5, 0x6, 0x3, 0x4, 0x1, 0x2}},  // bytes 3, 2, 1, 0 of the word
  };
  const std::uint32_t word_aligned = 0x0c100000;
  const std::uint8_t bytes[4] = {0x12, 0x34, 0x56, 0x78};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bswp ? "BSWP=1" : "BSWP=0");
    for (int i = 0; i < 4; ++i) mem(word_aligned + static_cast<std::uint32_t>(i)) = bytes[i];
    mem(word_aligned + kFrameBytes - 1) = 0x9a;  // last byte of the buffer: pixels 318, 319 of line 239
    program(word_aligned, c.bswp);
    video_on();
    run_for(kFramePeriod64MHz);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(panel.level(x, 0), c.first8[x]) << "pixel " << x;
    if (c.bswp) {
      EXPECT_EQ(panel.level(318, 239), 0x9);
      EXPECT_EQ(panel.level(319, 239), 0xa);
    } else {
      EXPECT_EQ(panel.level(312, 239), 0x9) << "the last byte leaves first of its word";
    }
    video_off();
  }
}

TEST_F(LcdControllerTest, FramePeriodFollowsClkvalLinesAndMclk) {
  program();
  video_on();
  EXPECT_EQ(lcd.frame_period(), kFramePeriod64MHz);
  run_for(kSecond);
  EXPECT_EQ(panel.frames(), 59u) << "16.83 ms a frame: 59.4 frames/s";

  // Half the divider, half the lines, line blank 5 and the widest VLINE pulse (WLH 3: 16 MCLK).
  wr(kLcdcon1, (0x0eu << 12) | (3u << 10) | 0x21);
  wr(kLcdcon2, (5u << 21) | (79u << 10) | 119);
  EXPECT_EQ(lcd.frame_period(), mclk.cycles(120ull * (80 * 28 + 16 + 4 + 5 * 8)));

  // Before the PLL is set, MCLK is the 8 MHz crystal: eight times as long.
  wr(kLcdcon1, kCon1 | 1);
  wr(kLcdcon2, kCon2);
  mclk.set_hz(8'000'000);
  EXPECT_EQ(lcd.frame_period(), 8 * kFramePeriod64MHz);
  std::uint64_t before = panel.frames();
  run_for(kSecond);
  EXPECT_EQ(panel.frames() - before, 7u);
}

TEST_F(LcdControllerTest, LineCounterRunsDownOverTheFrame) {
  program();
  video_on();
  run_for(kFramePeriod64MHz);  // a frame boundary
  EXPECT_EQ(rd(kLcdcon1) >> 22, 239u);
  run_for(kFramePeriod64MHz / 2);
  EXPECT_EQ(rd(kLcdcon1) >> 22, 119u);
  EXPECT_EQ(rd(kLcdcon1) & 0x3fffff, kCon1 | 1) << "the written bits read back unchanged";
  wr(kLcdcon1, 0xffc00000u | kCon1 | 1);  // writing LINECNT changes nothing
  EXPECT_EQ(rd(kLcdcon1) & 0x3fffff, kCon1 | 1);
}

TEST_F(LcdControllerTest, UnsupportedSettingsAreReportedAndNotShown) {
  struct Case {
    const char* what;
    std::uint32_t con1, saddr1;
    const char* report;
  };
  const std::uint32_t sa1 = 0x10000000 | (kFrameBuffer >> 1);
  const Case cases[] = {
      {"dual scan", kCon1 & ~0x60u, sa1, "dual scan"},
      {"8-bit single scan", (kCon1 & ~0x60u) | 0x40, sa1, "8-bit single scan"},
      {"1 bpp", kCon1, sa1 & ~0x18000000u, "1 bpp"},
      {"2 bpp", kCon1, (sa1 & ~0x18000000u) | 0x08000000, "2 bpp"},
      {"colour", kCon1, sa1 | 0x18000000, "colour"},
      {"no VCLK", kCon1 & ~0x3ff000u, sa1, "CLKVAL 0"},
      {"bank outside SDRAM", kCon1, 0x10000000 | (0x00100000 >> 1), "outside SDRAM"},
  };
  for (std::uint32_t i = 0; i < kFrameBytes; ++i) mem(kFrameBuffer + i) = 0xff;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    program();
    wr(kLcdsaddr1, c.saddr1);
    wr(kLcdcon1, c.con1 | 1);
    run_for(3 * kFramePeriod64MHz);
    EXPECT_TRUE(reported(c.report)) << "reports: " << diag.reports().size();
    EXPECT_FALSE(panel.lit());
    EXPECT_EQ(panel.level(10, 10), 0);
    video_off();
  }
  // Back to what the model supports: shown again.
  program();
  video_on();
  run_for(kFramePeriod64MHz);
  EXPECT_TRUE(panel.lit());
  EXPECT_EQ(panel.level(10, 10), 15);
}

TEST_F(LcdControllerTest, BufferCrossingItsBankIsReportedAndWrapsInsideTheBank) {
  const std::uint32_t near_end = 0x0c3fff00;  // 256 bytes before the 4 MB boundary
  mem(near_end) = 0x11;
  mem(0x0c000000) = 0x22;  // where the fetch goes on: the bank's start
  mem(0x0c400000) = 0x33;  // the next bank, which the controller cannot reach
  program(near_end);
  video_on();
  run_for(kFramePeriod64MHz);
  EXPECT_TRUE(reported("crosses the end of its 4 MB bank"));
  ASSERT_TRUE(panel.lit());
  EXPECT_EQ(panel.level(0, 0), 0x1);
  EXPECT_EQ(panel.level(0, 1), 0x0) << "line 1 starts 160 bytes on, still in the bank";
  EXPECT_EQ(panel.level(192, 1), 0x2) << "byte 256 comes from the start of the bank";
}

// The scan-out is a bus master's fetch: one traced access a frame, of the
// frame's bytes, or of the whole bank when the frame runs over its end.
TEST_F(LcdControllerTest, EachFrameIsOneFetchThroughTheBus) {
  const struct {
    std::uint32_t buffer;
    const char* says;
  } cases[] = {{kFrameBuffer, " lcd_controller R[38400] sdram.0xc1009a0"},
               {0x0c3fff00, " lcd_controller R[4194304] sdram.0xc000000"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    std::vector<std::string> lines;
    bus.set_trace([&](const std::string& l) { lines.push_back(l); });
    program(c.buffer);
    video_on();
    run_for(kFramePeriod64MHz);
    bus.set_trace(nullptr);
    video_off();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with(c.says)) << lines[0];
  }
}

TEST_F(LcdControllerTest, OffsizeSkipsHalfwordsBetweenLines) {
  // A virtual screen of 640 pixels (320 bytes a line), of which the left half is shown.
  const std::uint32_t a = 0x0c100000;
  mem(a + 0) = 0x10;
  mem(a + 160) = 0x20;  // right half of virtual line 0: not shown
  mem(a + 320) = 0x30;  // virtual line 1
  program(a);
  wr(kLcdsaddr3, (80u << 9) | 80);
  wr(kLcdsaddr2, 0x20000000 | (((a + 320 * 240) & 0x3fffff) >> 1));
  video_on();
  run_for(kFramePeriod64MHz);
  EXPECT_EQ(panel.level(0, 0), 0x1);
  EXPECT_EQ(panel.level(0, 1), 0x3);
  EXPECT_TRUE(diag.reports().empty()) << diag.format(diag.reports().front());
}

TEST_F(LcdControllerTest, EndAddressSendsTheFetchBackToTheStart) {
  const std::uint32_t a = 0x0c100000;
  mem(a) = 0x50;
  mem(a + 160 * 120) = 0x60;  // line 120 of a full-size buffer
  program(a);
  wr(kLcdsaddr2, 0x20000000 | (((a + 160 * 120) & 0x3fffff) >> 1));  // a buffer of only 120 lines
  video_on();
  run_for(kFramePeriod64MHz);
  EXPECT_TRUE(reported("LCDSADDR2 ends the buffer"));
  EXPECT_EQ(panel.level(0, 0), 0x5);
  EXPECT_EQ(panel.level(0, 120), 0x5) << "line 120 is line 0 again";
}

TEST_F(LcdControllerTest, InvvdInvertsTheLevels) {
  mem(kFrameBuffer) = 0x0f;
  program();
  wr(kLcdcon1, kCon1 | 0x2 | 1);
  run_for(kFramePeriod64MHz);
  EXPECT_EQ(panel.level(0, 0), 0xf);
  EXPECT_EQ(panel.level(1, 0), 0x0);
  EXPECT_EQ(panel.level(2, 0), 0xf) << "a zero byte is dark when inverted";
}

TEST_F(LcdControllerTest, ChangesInSdramShowAtTheNextFrame) {
  program();
  video_on();
  run_for(kFramePeriod64MHz);
  mem(kFrameBuffer + 160 * 100 + 50) = 0x0f;  // pixel (101, 100)
  EXPECT_EQ(panel.level(101, 100), 0) << "not before the frame ends";
  run_for(kFramePeriod64MHz);
  EXPECT_EQ(panel.level(101, 100), 0xf);
  EXPECT_EQ(panel.level(100, 100), 0x0);
}

// Nobody looking: frames still end on time and light the panel, but fetch
// nothing; a look then reads the buffer as it is at that moment.
TEST_F(LcdControllerTest, WhileNobodyLooksFramesFetchNothing) {
  viewer.reset();
  program();
  video_on();
  const auto& fetched = count_fetches();
  run_for(10 * kFramePeriod64MHz);
  EXPECT_TRUE(fetched.empty()) << fetched.front();
  EXPECT_EQ(panel.frames(), 10u);
  EXPECT_TRUE(panel.lit());
  mem(kFrameBuffer) = 0xf0;  // after the last frame's end
  EXPECT_EQ(panel.level(0, 0), 0xf) << "a late look reads the buffer now";
  EXPECT_EQ(fetched.size(), 1u);
  EXPECT_EQ(panel.level(1, 0), 0x0);
  EXPECT_EQ(fetched.size(), 1u) << "a second look at the same frame fetches nothing more";

  board::LcdPanel::Viewer look(panel);
  run_for(kFramePeriod64MHz);
  EXPECT_EQ(fetched.size(), 2u);
  mem(kFrameBuffer) = 0x00;
  EXPECT_EQ(panel.level(0, 0), 0xf) << "looked at, the panel holds the frame as it ended";
}

// A picture shown by a late look is not the last one sent: when someone looks
// again, a frame equal to that older picture must still reach the panel.
TEST_F(LcdControllerTest, LookingAgainShowsTheNextFrameWhateverWasSentBefore) {
  program();
  video_on();
  run_for(kFramePeriod64MHz);
  ASSERT_EQ(panel.level(0, 0), 0x0);
  std::uint64_t changes = panel.changes();
  viewer.reset();
  mem(kFrameBuffer) = 0xf0;
  run_for(kFramePeriod64MHz);
  ASSERT_EQ(panel.level(0, 0), 0xf);
  mem(kFrameBuffer) = 0x00;  // the picture sent before, again
  viewer.emplace(panel);
  run_for(kFramePeriod64MHz);
  EXPECT_EQ(panel.level(0, 0), 0x0);
  EXPECT_GT(panel.changes(), changes);
}

}  // namespace
}  // namespace sim::soc
