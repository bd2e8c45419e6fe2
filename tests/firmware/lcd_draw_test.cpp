// The lcd module's drawing, text and wallpaper functions, called in the
// image on a board where main has not run; results read from lcd_buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "harness.h"
#include "screen.h"

namespace {

using namespace harness;

constexpr std::uint8_t BLACK = 0xf, LIGHTGRAY = 0x5, WHITE = 0x0;
constexpr std::uint32_t kScratch = 0x0c500000;  // the short recording's buffer: free while main does not run
constexpr std::uint32_t kSdramEnd = 0x0c800000;
constexpr int kBytesPerLine = kLcdWidth / 2;

struct Rect {
  int x0, y0, x1, y1;  // inclusive
  // With x0 > x1 no point qualifies, which is how an empty rectangle is written in the cases
  // below.
  bool has(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

class LcdDraw : public ::testing::Test {
 protected:
  std::uint8_t* fb() { return framebuffer(h); }
  // Multiplying by 0x11 puts the level into both nibbles: 0x5 becomes 0x55, two light grey pixels.
  void fill(std::uint8_t level) { std::memset(fb(), level * 0x11, kLcdBufferSize); }
  // Reads the buffer directly instead of through lcd_getpixel, so a drawing error cannot be hidden
  // by a matching error in the firmware's reader. Even x is the high nibble.
  std::uint8_t px(int x, int y) {
    std::uint8_t b = fb()[y * kBytesPerLine + x / 2];
    return x % 2 ? b & 0xf : b >> 4;
  }
  // A NUL-terminated copy of s in guest memory.
  std::uint32_t text(const std::string& s) {
    // Every string goes to the same address and overwrites the one before, so a returned pointer
    // is good only until the next call of text().
    std::memcpy(h.bytes(kScratch, static_cast<std::uint32_t>(s.size() + 1)), s.c_str(), s.size() + 1);
    return kScratch;
  }
  // Every pixel is `ink` where painted(x, y), else `background`; reports the first few that are not.
  ::testing::AssertionResult buffer_is(const std::function<bool(int, int)>& painted, std::uint8_t ink,
                                       std::uint8_t background) {
    // Counts every wrong pixel but describes only the first five; `wrong++` is reached only when a
    // pixel differs.
    int wrong = 0;
    ::testing::AssertionResult r = ::testing::AssertionFailure();
    for (int y = 0; y < kLcdHeight; ++y)
      for (int x = 0; x < kLcdWidth; ++x) {
        std::uint8_t want = painted(x, y) ? ink : background;
        if (px(x, y) != want && wrong++ < 5)
          r << "pixel (" << x << ", " << y << ") is " << int(px(x, y)) << ", not " << int(want) << "\n";
      }
    if (wrong == 0) return ::testing::AssertionSuccess();
    return r << wrong << " pixels wrong";
  }

  Harness h;
};

TEST_F(LcdDraw, PixelsAreNibblesLeftPixelHigh) {
  h.call("lcd_clear");
  struct Step {
    int x, y;
    std::uint8_t c, byte0;
  };
  // The steps build on each other in one byte: 0x00 becomes 0x0f, then 0xff, then 0x0f, then 0x05.
  // Each one changes its own nibble and must keep the other.
  const Step steps[] = {{1, 0, BLACK, 0x0f}, {0, 0, BLACK, 0xff}, {0, 0, WHITE, 0x0f}, {1, 0, LIGHTGRAY, 0x05}};
  for (const Step& s : steps) {
    SCOPED_TRACE(::testing::Message() << "pixel (" << s.x << ", " << s.y << ") to " << int(s.c));
    h.call("lcd_putpixel", {std::uint32_t(s.x), std::uint32_t(s.y), s.c});
    EXPECT_EQ(fb()[0], s.byte0);
    EXPECT_EQ(h.call("lcd_getpixel", {std::uint32_t(s.x), std::uint32_t(s.y)}), s.c);
  }
  EXPECT_EQ(fb()[1], 0) << "the next byte is left alone";
}

TEST_F(LcdDraw, LastPixelIsTheLowNibbleOfTheLastByte) {
  const std::uint32_t end = h.symbol("lcd_buffer") + kLcdBufferSize;
  std::vector<std::uint8_t> after(h.bytes(end, 64), h.bytes(end, 64) + 64);
  h.call("lcd_clear");
  h.call("lcd_putpixel", {319, 239, BLACK});
  // Pixel (319, 239) is in byte 239 * 160 + 159 = 38399, the last one, and x is odd, so it takes
  // the low nibble.
  EXPECT_EQ(fb()[kLcdBufferSize - 1], 0x0f);
  EXPECT_EQ(fb()[kLcdBufferSize - 2], 0x00);
  h.call("lcd_putpixel", {318, 239, LIGHTGRAY});
  EXPECT_EQ(fb()[kLcdBufferSize - 1], 0x5f);
  EXPECT_EQ(h.call("lcd_getpixel", {319, 239}), BLACK);
  EXPECT_EQ(std::vector<std::uint8_t>(h.bytes(end, 64), h.bytes(end, 64) + 64), after);
}

TEST_F(LcdDraw, ClearWhitensEverything) {
  // Starts from black, so that any byte the clearing skips is seen.
  fill(BLACK);
  h.call("lcd_clear");
  EXPECT_TRUE(buffer_is([](int, int) { return false; }, BLACK, WHITE));
  EXPECT_EQ(h.call("lcd_getpixel", {160, 120}), WHITE);
}

// Off-screen pixels are dropped, never wrapped into the next line or written past the buffer.
TEST_F(LcdDraw, OffScreenPixelsAreDropped) {
  const std::uint32_t end = h.symbol("lcd_buffer") + kLcdBufferSize;
  std::vector<std::uint8_t> after(h.bytes(end, 256), h.bytes(end, 256) + 256);
  h.call("lcd_clear");
  h.call("lcd_putpixel", {320, 0, BLACK});      // would be (0, 1)
  h.call("lcd_putpixel", {0, 240, BLACK});      // just past the buffer
  h.call("lcd_putpixel", {65535, 65535, BLACK});
  h.call("lcd_draw_hrow", {310, 400, 238, BLACK, 5});     // right and bottom edges cut
  // The ten columns from 65530 would run up to 65539, beyond what 16 bits can hold.
  h.call("lcd_draw_vrow", {230, 300, 65530, BLACK, 10});  // all off screen, still ends
  h.call("lcd_draw_box", {300, 10, 330, 20, BLACK, 1});
  h.call("lcd_puts_x2", {312, 200, BLACK, text("W")});  // half its cell off the right edge
  EXPECT_EQ(h.call("lcd_getpixel", {320, 0}), WHITE);
  const Rect painted[] = {
      {310, 238, 319, 239},                          // the bar's visible corner
      {300, 10, 319, 10}, {300, 20, 319, 20}, {300, 10, 300, 20},  // the box's visible sides
  };
  auto lit = [&](int x, int y) {
    for (const Rect& r : painted)
      if (r.has(x, y)) return true;
    return false;
  };
  // The W's visible half: glyph columns 0..3 from (312, 200).
  std::vector<std::uint8_t> font = firmware_font(h);
  // A glyph is 16 bytes, one per row, with the leftmost dot in bit 7, and each dot is drawn as 2 x
  // 2 pixels. Pixel (316, 205) thus belongs to column 2, row 2 and is tested with mask 0x20.
  auto w_ink = [&](int x, int y) {
    if (x < 312 || y < 200 || y >= 232) return false;
    int col = (x - 312) / 2, row = (y - 200) / 2;
    return (font['W' * 16 + row] & (0x80 >> col)) != 0;
  };
  EXPECT_TRUE(buffer_is([&](int x, int y) { return lit(x, y) || w_ink(x, y); }, BLACK, WHITE));
  EXPECT_EQ(std::vector<std::uint8_t>(h.bytes(end, 256), h.bytes(end, 256) + 256), after)
      << "memory after lcd_buffer changed";
}

TEST_F(LcdDraw, BoxThicknessGrowsRightAndDown) {
  struct Case {
    int xleft, yup, xright, ydown, width;
    std::vector<Rect> painted;
  };
  // Each side starts at its given coordinate and is `width` thick towards the right or down. With
  // width 3 the right side at 20 covers 20 to 22, and the top and bottom reach 22 too, which fills
  // the corners. The last case ends exactly at 319 and 239.
  const Case cases[] = {
      {158, 118, 163, 123, 1, {{158, 118, 163, 118}, {158, 123, 163, 123}, {158, 118, 158, 123}, {163, 118, 163, 123}}},
      {10, 10, 20, 20, 3, {{10, 10, 22, 12}, {10, 20, 22, 22}, {10, 10, 12, 22}, {20, 10, 22, 22}}},
      {0, 0, 317, 237, 3, {{0, 0, 319, 2}, {0, 237, 319, 239}, {0, 0, 2, 239}, {317, 0, 319, 239}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "box (" << c.xleft << ", " << c.yup << ", " << c.xright << ", " << c.ydown
                                      << ") width " << c.width);
    // Grey shows up an interior that was filled with black or cleared to white; the box must leave
    // it untouched.
    fill(LIGHTGRAY);
    h.call("lcd_draw_box", {std::uint32_t(c.xleft), std::uint32_t(c.yup), std::uint32_t(c.xright),
                                  std::uint32_t(c.ydown), BLACK, std::uint32_t(c.width)});
    EXPECT_TRUE(buffer_is(
        [&](int x, int y) {
          for (const Rect& r : c.painted)
            if (r.has(x, y)) return true;
          return false;
        },
        BLACK, LIGHTGRAY));
  }
}

TEST_F(LcdDraw, FilledBoxesAndBarsCoverExactlyTheirBounds) {
  struct Case {
    const char* fn;
    std::vector<std::uint32_t> args;  // WHITE on a BLACK screen
    Rect painted;                     // x0 > x1: nothing
  };
  const Rect none{1, 0, 0, 0};
  // The argument order differs: hrow takes left, right, top and vrow takes top, bottom, left. The
  // same 10, 30, 50 is therefore a flat bar in one and an upright bar in the other. Reversed
  // bounds and a thickness of 0 draw nothing.
  const Case cases[] = {
      {"lcd_draw_filled_box", {21, 86, 77, 124, WHITE}, {21, 86, 77, 124}},  // the heart-rate area, 57 x 39
      {"lcd_draw_filled_box", {5, 5, 5, 5, WHITE}, {5, 5, 5, 5}},
      {"lcd_draw_filled_box", {0, 0, 319, 239, WHITE}, {0, 0, 319, 239}},
      {"lcd_draw_filled_box", {10, 20, 30, 19, WHITE}, none},  // yup > ydown
      {"lcd_draw_hrow", {10, 30, 50, WHITE, 4}, {10, 50, 30, 53}},  // 4 lines down from 50
      {"lcd_draw_vrow", {10, 30, 50, WHITE, 4}, {50, 10, 53, 30}},  // 4 columns right of 50
      {"lcd_draw_hrow", {10, 30, 50, WHITE, 0}, none},
      {"lcd_draw_vrow", {10, 30, 50, WHITE, 0}, none},
      {"lcd_draw_hrow", {31, 30, 50, WHITE, 4}, none},  // xleft > xright
      {"lcd_draw_vrow", {31, 30, 50, WHITE, 4}, none},  // yup > ydown
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.fn << " " << ::testing::PrintToString(c.args));
    fill(BLACK);
    h.call(c.fn, c.args);
    EXPECT_TRUE(buffer_is([&](int x, int y) { return c.painted.has(x, y); }, WHITE, BLACK));
  }
}

TEST_F(LcdDraw, CellsAreOpaque) {
  // These codes have no ink, so on a black screen the white 8 x 16 cell can only come from the
  // background being drawn.
  for (std::uint32_t code : {0x20u, 0x7fu, 0xa0u, 0x00u}) {
    SCOPED_TRACE(::testing::Message() << "code " << code);
    fill(BLACK);
    h.call("lcd_putchar", {0, 0, BLACK, code});
    EXPECT_TRUE(buffer_is([](int x, int y) { return x < 8 && y < 16; }, WHITE, BLACK));
  }
  h.call("lcd_clear");
  h.call("lcd_puts_x2", {40, 40, BLACK, text("0")});
  h.call("lcd_puts_x2", {40, 40, BLACK, text("8")});
  EXPECT_TRUE(buffer_shows(h, 40, 40, 2, "8"));
  // The shorter text replaces only the first cell, so the old 2 stays and "72" is shown. Whoever
  // draws a shorter text over a longer one has to blank the rest.
  h.call("lcd_puts_x2", {40, 80, BLACK, text("12")});
  h.call("lcd_puts_x2", {40, 80, BLACK, text("7")});
  EXPECT_TRUE(buffer_shows(h, 40, 80, 2, "72"));
}

TEST_F(LcdDraw, LongTextWrapsToColumn20OfTheNextLine) {
  struct Place {
    int x, y;
    char ch;
  };
  struct Case {
    const char* fn;
    int x, y, size;
    const char* s;
    std::vector<Place> places;
  };
  // A character wraps when its cell would pass column 320. From 300 the third small one would span
  // 316 to 323, so it moves to column 20, 16 lines down. From 304 the second ends exactly at the
  // edge and stays. Double-size cells are 16 wide and move 32 lines down.
  const Case cases[] = {
      {"lcd_puts", 300, 10, 1, "ABC", {{300, 10, 'A'}, {308, 10, 'B'}, {20, 26, 'C'}}},
      {"lcd_puts", 304, 60, 1, "ABC", {{304, 60, 'A'}, {312, 60, 'B'}, {20, 76, 'C'}}},
      {"lcd_puts", 312, 100, 1, "AB", {{312, 100, 'A'}, {20, 116, 'B'}}},
      {"lcd_puts_x2", 290, 0, 2, "AB", {{290, 0, 'A'}, {20, 32, 'B'}}},
      {"lcd_puts_x2", 288, 150, 2, "ABC", {{288, 150, 'A'}, {304, 150, 'B'}, {20, 182, 'C'}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.fn << "(" << c.x << ", " << c.y << ", \"" << c.s << "\")");
    h.call("lcd_clear");
    h.call(c.fn, {std::uint32_t(c.x), std::uint32_t(c.y), BLACK, text(c.s)});
    for (const Place& p : c.places) EXPECT_TRUE(buffer_shows(h, p.x, p.y, c.size, std::string(1, p.ch)));
  }
}

TEST_F(LcdDraw, NumbersAreDrawnAsDecimalAndHexText) {
  struct Case {
    const char* fn;
    std::uint32_t value;
    int size;
    const char* shown;
  };
  // Hex is lower case without leading zeros, and zero still gives one digit. 0x80000000 is the
  // edge case for the sign: its magnitude, 2147483648, does not fit a signed 32-bit integer.
  const Case cases[] = {
      {"lcd_puthex", 0, 1, "0"},
      {"lcd_puthex", 0xabc, 1, "abc"},
      {"lcd_puthex", 0xffffffff, 1, "ffffffff"},
      {"lcd_puthex_x2", 0x1f, 2, "1f"},
      {"lcd_putint", 0, 1, "0"},
      {"lcd_putint", 2147483647, 1, "2147483647"},
      {"lcd_putint", 0x80000000, 1, "-2147483648"},
      {"lcd_putint_x2", static_cast<std::uint32_t>(-5), 2, "-5"},
      {"lcd_putint_x2", 30, 2, "30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.fn << " of " << c.value);
    h.call("lcd_clear");
    h.call(c.fn, {25, 92, BLACK, c.value});
    // The added space makes the comparison cover one more cell, so a stray digit directly behind
    // the number fails.
    EXPECT_TRUE(buffer_shows(h, 25, 92, c.size, std::string(c.shown) + " ")) << "and nothing after it";
  }
}

}  // namespace
