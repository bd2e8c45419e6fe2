#include "host/screen/text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "board/lcd_panel.h"
#include "host/media/png.h"

namespace sim::host {
namespace {

constexpr int kW = 64, kH = 40;

// A font of three glyphs: 'H', 'I' and the n with tilde at 0xd1 and 0xf1 alike.
std::vector<std::uint8_t> test_font() {
  std::vector<std::uint8_t> f(kFontSize, 0);
  auto glyph = [&f](int code, std::initializer_list<std::uint8_t> rows) {
    int r = 3;
    for (std::uint8_t b : rows) f[static_cast<std::size_t>(code * kGlyphHeight + r++)] = b;
  };
  glyph('H', {0xc6, 0xc6, 0xc6, 0xfe, 0xc6, 0xc6, 0xc6});
  glyph('I', {0x3c, 0x18, 0x18, 0x18, 0x18, 0x18, 0x3c});
  glyph(0xd1, {0x76, 0xdc, 0x00, 0xdc, 0x66, 0x66, 0x66});
  glyph(0xf1, {0x76, 0xdc, 0x00, 0xdc, 0x66, 0x66, 0x66});
  return f;
}

class ScreenTextTest : public ::testing::Test {
 protected:
  // Draws the glyph of `code` with ink level `ink`, opaque, like the firmware does.
  void draw(int x, int y, int code, int size, std::uint8_t ink = 15) {
    for (int r = 0; r < kGlyphHeight * size; ++r)
      for (int c = 0; c < kGlyphWidth * size; ++c) {
        bool on = font[static_cast<std::size_t>(code * kGlyphHeight + r / size)] & (0x80 >> (c / size));
        px(x + c, y + r) = on ? ink : 0;
      }
  }
  std::uint8_t& px(int x, int y) { return pixels[static_cast<std::size_t>(y * kW + x)]; }
  std::string read(int x, int y, int n, int size) { return screen_text(image(), font, x, y, n, size); }
  LevelImage image() const { return {pixels, kW, kH}; }

  std::vector<std::uint8_t> font = test_font();
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(kW * kH, 0);
};

TEST_F(ScreenTextTest, ReadsNormalCellsWhateverTheInkLevel) {
  draw(1, 2, 'H', 1);
  draw(9, 2, 'I', 1, 5);  // LIGHTGRAY ink is ink too
  draw(25, 2, 0xd1, 1);   // the capital's code shows the small n with tilde
  EXPECT_EQ(read(1, 2, 4, 1), "HI \xf1");
  EXPECT_EQ(read(2, 2, 1, 1), "?") << "one column off is no glyph";
}

TEST_F(ScreenTextTest, ReadsDoubleCellsAndHalfDrawnBlocks) {
  draw(0, 4, 'I', 2);
  draw(16, 4, 'H', 2);
  EXPECT_EQ(read(0, 4, 2, 2), "IH");
  EXPECT_EQ(read(0, 4, 2, 1), "??") << "a double cell read at normal size";
  // The H's left pixel column blank, as when the cell before it has just been redrawn over it.
  for (int y = 4; y < 36; ++y) px(16, y) = 0;
  EXPECT_EQ(read(0, 4, 2, 2), "IH");
  EXPECT_NE(render_cells(image(), 0, 4, 2, 2).find('+'), std::string::npos) << "the rendering shows it";
  // The other column of one of those blocks gone too: no longer an H.
  px(17, 4 + 2 * 3) = 0;
  px(17, 5 + 2 * 3) = 0;
  EXPECT_EQ(read(0, 4, 2, 2), "I?");
}

// The clock puts a lone digit 15 pixels after its leading zero, one pixel
// into the zero's cell: the following cells are found within 2 pixels.
TEST_F(ScreenTextTest, FollowingCellsMayBeAPixelOrTwoOffTheGrid) {
  draw(0, 0, 'H', 2);
  draw(16, 0, 'I', 2);
  draw(30, 0, 'H', 2);  // two pixels left of the grid, over the I's gap column
  EXPECT_EQ(read(0, 0, 3, 2), "HIH");
  EXPECT_EQ(read(1, 0, 3, 2), "?IH") << "the first cell is not searched for, the next ones are";
  pixels.assign(pixels.size(), 0);
  draw(0, 0, 'H', 1);
  draw(11, 0, 'I', 1);  // three pixels off: too far
  EXPECT_EQ(read(0, 0, 2, 1), "H?");
}

TEST_F(ScreenTextTest, CellsLeavingThePictureAreUnknown) {
  EXPECT_EQ(read(kW - 8, 0, 2, 1), " ?");
  EXPECT_EQ(read(0, kH - 15, 1, 1), "?");
  EXPECT_EQ(read(-1, 0, 1, 1), "?");
}

TEST_F(ScreenTextTest, RenderingShowsTheCellsSideBySide) {
  draw(0, 0, 'I', 1);
  std::string art = render_cells(image(), 0, 0, 2, 1);
  // 16 rows of two cells of 8 columns with a separator.
  ASSERT_EQ(art.size(), 16u * (8 + 1 + 8 + 1));
  EXPECT_EQ(art.substr(3 * 18, 18), "..####..|........\n");
}

TEST(PanelPng, RoundTripKeepsEveryLevel) {
  Diagnostics diag;
  soc::VideoSignal video;
  board::LcdPanel panel(video, diag);
  std::vector<std::uint8_t> levels(320 * 240);
  for (std::size_t i = 0; i < levels.size(); ++i) levels[i] = static_cast<std::uint8_t>((i * 7 + i / 320) % 16);
  video.send({320, 240, levels.data()});

  std::string path = (std::filesystem::temp_directory_path() / "lcd_png_round_trip.png").string();
  std::string error;
  ASSERT_TRUE(write_panel_png(path, panel, &error)) << error;
  GreyPicture back;
  ASSERT_TRUE(read_png(path, back, &error)) << error;
  std::filesystem::remove(path);
  ASSERT_EQ(back.width, 320);
  ASSERT_EQ(back.height, 240);
  for (std::size_t i = 0; i < levels.size(); ++i)
    ASSERT_EQ(back.grey[i], 255 - 17 * levels[i]) << "pixel " << i;
  EXPECT_EQ(back.grey[0], 255) << "level 0 (WHITE) is white";
}

TEST(PanelPng, BlankPanelAndWrongFrameSize) {
  Diagnostics diag;
  diag.set_echo(false);
  soc::VideoSignal video;
  board::LcdPanel panel(video, diag);
  std::vector<std::uint8_t> levels(640 * 480, 15);
  video.send({640, 480, levels.data()});
  EXPECT_EQ(panel.level(319, 239), 15) << "the overlap is shown";
  ASSERT_EQ(diag.reports().size(), 1u);
  video.blank();
  EXPECT_FALSE(panel.lit());
  EXPECT_EQ(panel.level(0, 0), 0);
}

}  // namespace
}  // namespace sim::host
