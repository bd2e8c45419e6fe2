// What the panel shows: nothing until lcd_on, then the main screen with its
// running clock, compared with a golden picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "harness.h"
#include "host/media/png.h"
#include "screen.h"

namespace {

using namespace harness;

constexpr int kClockX = 19, kClockY = 32;
// Start-up, the touchscreen calibration included, ends well within this.
constexpr Time kStartUp = s(30);
const std::string kGolden = std::string(TEST_SOURCE_DIR) + "/firmware/golden/main_screen_120005.png";

TEST(LcdPanel, ShowsNothingBeforeLcdOnAndTheBufferAfterIt) {
  Harness h;
  h.call("lcd_init");
  EXPECT_EQ(h.call("lcd_status"), 0x20u);
  std::uint8_t* fb = framebuffer(h);
  for (std::uint32_t i = 0; i < kLcdBufferSize; ++i) fb[i] = static_cast<std::uint8_t>(i * 37 + i / 160);
  h.run_for(ms(500));  // at 8 MHz, before the PLL, a frame takes 135 ms
  EXPECT_FALSE(h.board().lcd_panel.lit());
  for (std::uint8_t level : panel_levels(h)) ASSERT_EQ(level, 0) << "the panel shows something while off";

  h.call("lcd_on");
  EXPECT_EQ(h.call("lcd_status"), 0x21u);
  h.run_for(ms(300));
  ASSERT_TRUE(h.board().lcd_panel.lit());
  EXPECT_TRUE(panel_levels(h) == framebuffer_levels(h)) << "the panel is the buffer, pixel by pixel";

  h.call("lcd_off");
  EXPECT_EQ(h.call("lcd_status"), 0x20u);
  EXPECT_FALSE(h.board().lcd_panel.lit());
  for (const auto& r : h.board().diag.reports()) ADD_FAILURE() << h.board().diag.format(r);
}

TEST(LcdPanel, BufferIsHalfwordAlignedInsideOne4MBank) {
  Harness h;
  std::uint32_t a = h.symbol("lcd_buffer");
  EXPECT_EQ(a % 4, 0u);
  EXPECT_EQ(a >> 22, (a + kLcdBufferSize - 1) >> 22);
}

TEST(MainScreen, ShowsItsLabelsAndTheClockFrom120000) {
  Harness h;
  ASSERT_TRUE(wait_text(h, kClockX, kClockY, 2, "12:00:00", kStartUp));
  Time start = h.now();
  struct Label {
    int x, y;
    const char* text;
  };
  const Label labels[] = {{178, 33, "Ajustes"}, {79, 92, "Ppm"}, {275, 92, "m"}, {65, 165, "C"},
                          {147, 165, "cA"},     {245, 165, "G"}};
  for (const Label& l : labels) EXPECT_TRUE(screen_shows(h, l.x, l.y, 2, l.text));
  // The first pass finds the freshly set 12:00:00, a readout second: the
  // placeholder 30 gives way at once to twelve times no beats.
  EXPECT_TRUE(screen_shows(h, 25, 92, 2, "0  "));

  h.run_for(s(7));
  EXPECT_TRUE(wait_text(h, kClockX, kClockY, 2, "12:00:07", ms(100)));
  EXPECT_LT(h.now() - start, s(7) + ms(100));
}

// The golden picture is rewritten only on purpose, after a change of the
// main screen has been looked at:
//   UPDATE_GOLDEN=1 build/tests/firmware_tests --gtest_filter=MainScreen.MatchesTheGoldenPictureAt120005
// The clock is redrawn all the time, and a frame may catch it mid-cell, so
// every frame of 12:00:05 is looked at: one must match exactly, and an
// update takes the picture most of them show.
TEST(MainScreen, MatchesTheGoldenPictureAt120005) {
  Harness h;
  ASSERT_TRUE(wait_text(h, kClockX, kClockY, 2, "12:00:00", kStartUp));
  ASSERT_TRUE(wait_text(h, kClockX, kClockY, 2, "12:00:05", s(6)));
  std::vector<sim::host::GreyPicture> frames;
  std::uint64_t seen = 0;
  h.machine().run_until(
      [&] {
        if (h.board().lcd_panel.frames() == seen) return false;
        seen = h.board().lcd_panel.frames();
        if (screen_text(h, kClockX, kClockY, 8, 2) != "12:00:05") return true;
        frames.push_back(sim::host::panel_picture(h.board().lcd_panel));
        return false;
      },
      s(1));
  ASSERT_FALSE(frames.empty());
  std::string error;
  if (const char* u = std::getenv("UPDATE_GOLDEN"); u && std::strcmp(u, "1") == 0) {
    std::size_t best = 0, best_count = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      std::size_t n = 0;
      for (const auto& f : frames) n += f.grey == frames[i].grey;
      if (n > best_count) best = i, best_count = n;
    }
    ASSERT_TRUE(sim::host::write_png(kGolden, frames[best], &error)) << error;
    GTEST_SKIP() << "golden picture rewritten from " << best_count << " of " << frames.size() << " frames: " << kGolden;
  }
  sim::host::GreyPicture golden;
  ASSERT_TRUE(sim::host::read_png(kGolden, golden, &error)) << error << " (make it with UPDATE_GOLDEN=1)";
  ASSERT_EQ(golden.width, kLcdWidth);
  ASSERT_EQ(golden.height, kLcdHeight);
  struct Diff {
    int wrong = 0, x0 = kLcdWidth, y0 = kLcdHeight, x1 = -1, y1 = -1;
  };
  Diff closest{kLcdWidth * kLcdHeight + 1};
  const sim::host::GreyPicture* closest_frame = nullptr;
  for (const auto& f : frames) {
    Diff d;
    for (int y = 0; y < kLcdHeight; ++y)
      for (int x = 0; x < kLcdWidth; ++x) {
        std::size_t i = static_cast<std::size_t>(y * kLcdWidth + x);
        if (golden.grey[i] == f.grey[i]) continue;
        ++d.wrong;
        d.x0 = std::min(d.x0, x), d.y0 = std::min(d.y0, y), d.x1 = std::max(d.x1, x), d.y1 = std::max(d.y1, y);
      }
    if (d.wrong == 0) return;
    if (d.wrong < closest.wrong) closest = d, closest_frame = &f;
  }
  std::string actual = std::string(TEST_OUTPUT_DIR) + "/main_screen_120005.actual.png";
  sim::host::write_png(actual, *closest_frame);
  FAIL() << "none of the " << frames.size() << " frames at 12:00:05 is the golden picture " << kGolden
         << "; the closest differs in " << closest.wrong << " pixels within (" << closest.x0 << ", " << closest.y0
         << ")-(" << closest.x1 << ", " << closest.y1 << "), saved as " << actual;
}

}  // namespace
