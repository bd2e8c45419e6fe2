#include "host/screen/text.h"

#include <array>
#include <optional>
#include <stdexcept>

#include "machine/machine.h"

namespace sim::host {

namespace {
constexpr std::uint8_t kWhite = 0;
constexpr unsigned char kBlank = ' ', kNTilde = 0xf1, kUnknown = '?';
constexpr int kCodes = 256;
// Column 7 is the gap between characters (blank in every glyph but '%'); a
// cell drawn one pixel into its neighbour covers it, so it is not compared.
constexpr int kComparedColumns = kGlyphWidth - 1;
constexpr std::uint8_t kComparedMask = 0xfe;
// Where a following cell may sit from one advance after the last one, nearest first.
constexpr int kShifts[] = {0, -1, 1, -2, 2};

// The font rows a cell shows, or nullopt when it is off the picture. A
// size-2 block is ink when at least half of it is: the clock draws each
// cell one pixel into the next, which a frame may catch before the next
// cell is redrawn, leaving one pixel column of that cell blank.
std::optional<std::array<std::uint8_t, kGlyphHeight>> cell_rows(const LevelImage& im, int x0, int y0, int size) {
  std::array<std::uint8_t, kGlyphHeight> rows{};
  if (x0 < 0 || y0 < 0 || x0 + kGlyphWidth * size > im.width || y0 + kGlyphHeight * size > im.height)
    return std::nullopt;
  for (int r = 0; r < kGlyphHeight; ++r)
    for (int c = 0; c < kComparedColumns; ++c) {
      int ink = 0;
      for (int dy = 0; dy < size; ++dy)
        for (int dx = 0; dx < size; ++dx) {
          std::size_t i = static_cast<std::size_t>((y0 + r * size + dy) * im.width + x0 + c * size + dx);
          ink += im.levels[i] != kWhite;
        }
      if (2 * ink >= size * size) rows[static_cast<std::size_t>(r)] |= static_cast<std::uint8_t>(0x80 >> c);
    }
  return rows;
}

bool glyph_is(std::span<const std::uint8_t> font, int code, const std::array<std::uint8_t, kGlyphHeight>& rows) {
  for (int r = 0; r < kGlyphHeight; ++r)
    if ((font[static_cast<std::size_t>(code * kGlyphHeight + r)] & kComparedMask) != rows[static_cast<std::size_t>(r)])
      return false;
  return true;
}

// Blank first, then printable ASCII, then the n with tilde, then the rest.
char match(std::span<const std::uint8_t> font, const std::array<std::uint8_t, kGlyphHeight>& rows) {
  if (glyph_is(font, kBlank, rows)) return static_cast<char>(kBlank);
  for (int code = kBlank + 1; code < 0x7f; ++code)
    if (glyph_is(font, code, rows)) return static_cast<char>(code);
  if (glyph_is(font, kNTilde, rows)) return static_cast<char>(kNTilde);
  for (int code = 0; code < kCodes; ++code)
    if (glyph_is(font, code, rows)) return static_cast<char>(code);
  return static_cast<char>(kUnknown);
}
}  // namespace

std::string screen_text(const LevelImage& image, std::span<const std::uint8_t> font, int x, int y, int length,
                        int size) {
  std::string out;
  if (font.size() < kFontSize || (size != 1 && size != 2)) return std::string(static_cast<std::size_t>(length), '?');
  int advance = kGlyphWidth * size, cx = x;
  for (int i = 0; i < length; ++i) {
    char found = static_cast<char>(kUnknown);
    for (int d : kShifts) {
      if (i == 0 && d != 0) break;  // the first cell is where it was asked for
      auto rows = cell_rows(image, cx + d, y, size);
      if (rows && (found = match(font, *rows)) != static_cast<char>(kUnknown)) {
        cx += d;
        break;
      }
    }
    out += found;
    cx += advance;
  }
  return out;
}

std::string render_cells(const LevelImage& image, int x, int y, int length, int size) {
  std::string out;
  for (int r = 0; r < kGlyphHeight; ++r) {
    for (int i = 0; i < length; ++i) {
      for (int c = 0; c < kGlyphWidth; ++c) {
        int ink = 0, outside = 0;
        for (int dy = 0; dy < size; ++dy)
          for (int dx = 0; dx < size; ++dx) {
            int px = x + (i * kGlyphWidth + c) * size + dx, py = y + r * size + dy;
            if (px < 0 || py < 0 || px >= image.width || py >= image.height) {
              ++outside;
              continue;
            }
            ink += image.levels[static_cast<std::size_t>(py * image.width + px)] != kWhite;
          }
        out += outside ? ' ' : ink == 0 ? '.' : ink == size * size ? '#' : '+';
      }
      if (i + 1 < length) out += '|';
    }
    out += '\n';
  }
  return out;
}

namespace {
LevelImage panel_of(Machine& m) {
  const auto& image = m.board().lcd_panel.image();
  return {image, board::LcdPanel::kWidth, board::LcdPanel::kHeight};
}
}  // namespace

std::string panel_text(Machine& m, int x, int y, int length, int size) {
  const std::uint8_t* font = nullptr;
  try {
    font = m.board().sdram(m.address_of("font"), kFontSize);
  } catch (const std::out_of_range&) {
  }
  if (!font) return std::string(static_cast<std::size_t>(length), static_cast<char>(kUnknown));
  return screen_text(panel_of(m), {font, kFontSize}, x, y, length, size);
}

std::string panel_cells(Machine& m, int x, int y, int length, int size) {
  return render_cells(panel_of(m), x, y, length, size);
}

}  // namespace sim::host
