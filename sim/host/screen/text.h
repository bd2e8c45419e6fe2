#pragma once
// Reads text back off a picture of grey levels by matching character cells
// against the firmware's 8 x 16 font: 8 x 16 cells for size 1, 16 x 32 cells
// (each font pixel a 2 x 2 block, ink when at least two of its pixels are)
// for size 2, one cell after the other. A pixel is ink when its level is
// not 0 (WHITE), whatever its colour.
#include <cstdint>
#include <span>
#include <string>

namespace sim {
class Machine;
}

namespace sim::host {

constexpr std::size_t kFontSize = 4096;  // 256 glyphs of 16 rows, bit 7 the left column
constexpr int kGlyphWidth = 8, kGlyphHeight = 16;

struct LevelImage {
  std::span<const std::uint8_t> levels;  // row-major
  int width = 0, height = 0;
};

// `length` cells from the top-left corner (x, y): each the character whose
// glyph it shows (' ' for a blank cell; the n with tilde as 0xf1), or '?'
// when no glyph matches or the cell leaves the picture. The first cell must
// be at (x, y); each next one is looked for one advance after the last,
// give or take 2 pixels, so text laid out in 15-pixel steps (the clock)
// reads too. Glyph column 7, the gap between characters, is not compared.
std::string screen_text(const LevelImage& image, std::span<const std::uint8_t> font, int x, int y, int length,
                        int size);

// The same cells as ASCII art, '#' for ink and '.' for background, a cell's
// pixels at font resolution (a size-2 block that is not uniform shows '+'),
// cells side by side: what a failure message shows.
std::string render_cells(const LevelImage& image, int x, int y, int length, int size);

// The panel of a running board, read with the font of its image (symbol
// `font`); all '?' when the image has no font.
std::string panel_text(Machine& m, int x, int y, int length, int size);
std::string panel_cells(Machine& m, int x, int y, int length, int size);

}  // namespace sim::host
