/*
 * Turns a PNG into a fixed-size brightness picture, and such a picture into the bytes of a 4-bit
 * grey BMP. read_png loads the file and passes it to fit_picture, which scales and centres it
 * between black bars. encode_bmp is a separate step that also serves pictures drawn in memory: it
 * writes header, palette and then rows, with level choosing each pixel's palette index. Brightness
 * stays a float until that last step, so rounding and dithering happen once.
 */
#include "bmp.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "host/media/png.h"

namespace assets {

namespace {
constexpr int kLevels = 16;
constexpr std::uint32_t kFileHeader = 14, kInfoHeader = 40, kPalette = 4 * kLevels;
constexpr std::uint32_t kPixelOffset = kFileHeader + kInfoHeader + kPalette;  // 118
constexpr std::uint32_t kRowBytes = kWidth / 2;                               // no padding: 160 is a multiple of 4
constexpr std::uint32_t kPixelBytes = kRowBytes * kHeight;
// encode_bmp writes rows without padding, which BMP permits only when their length is a multiple
// of 4. A width that breaks this stops the build.
static_assert(kRowBytes % 4 == 0);

// 4 x 4 ordered dither: smooth shading with 16 levels.
constexpr float kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Appends the low 16 bits, low byte first; higher bits are dropped.
void put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  put16(b, v & 0xffff);
  put16(b, v >> 16);
}

// The dither shifts the rounding point by -0.469 to 0.469 of a level, depending on the position in
// the 4 x 4 tile. Brightness 0.5 is 7.5 levels, so half the tile gives 7 and half 8, while an
// exact level stays unchanged everywhere.
int level(float brightness, int x, int y) {
  float t = (kBayer[y & 3][x & 3] + 0.5f) / 16.0f - 0.5f;
  int l = static_cast<int>(std::floor(std::clamp(brightness, 0.0f, 1.0f) * (kLevels - 1) + 0.5f + t));
  return std::clamp(l, 0, kLevels - 1);
}
}  // namespace

std::vector<std::uint8_t> encode_bmp(const Picture& p) {
  std::vector<std::uint8_t> b;
  b.reserve(kPixelOffset + kPixelBytes);
  b.push_back('B');
  b.push_back('M');
  put32(b, kPixelOffset + kPixelBytes);
  put32(b, 0);
  put32(b, kPixelOffset);
  put32(b, kInfoHeader);
  put32(b, kWidth);
  put32(b, kHeight);  // positive: bottom-up
  put16(b, 1);        // planes
  put16(b, 4);        // bits per pixel
  put32(b, 0);        // BI_RGB
  put32(b, kPixelBytes);
  put32(b, 2835);  // 72 dpi
  put32(b, 2835);
  put32(b, kLevels);
  put32(b, kLevels);
  for (int i = 0; i < kLevels; ++i) {
    // Multiplying by 17 spreads 0 to 15 over 0 to 255, so a palette index is itself the
    // brightness. The fourth byte of an entry is reserved.
    std::uint8_t g = static_cast<std::uint8_t>(i * 17);
    for (std::uint8_t c : {g, g, g, std::uint8_t{0}}) b.push_back(c);
  }
  // Rows run from the bottom to match the positive height. Each byte takes two pixels, so the
  // width must be even.
  for (int y = kHeight - 1; y >= 0; --y)
    for (int x = 0; x < kWidth; x += 2)
      b.push_back(static_cast<std::uint8_t>(level(p.at(x, y), x, y) << 4 | level(p.at(x + 1, y), x + 1, y)));
  return b;
}

Picture fit_picture(const sim::host::GreyPicture& in) {
  const std::vector<std::uint8_t>& grey = in.grey;
  int w = in.width, h = in.height;
  // The factors are widened before multiplying so that large sizes do not overflow an int. The
  // match with the buffer size keeps the indexing in src within bounds.
  if (w <= 0 || h <= 0 || grey.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h))
    throw std::runtime_error("empty picture");

  // Fit inside 320 x 240, centred; each output pixel averages the source
  // pixels it covers (bilinear when enlarging).
  double scale = std::min(static_cast<double>(kWidth) / w, static_cast<double>(kHeight) / h);
  double ox = (kWidth - w * scale) / 2, oy = (kHeight - h * scale) / 2;
  // Clamping repeats the edge pixel when bilinear sampling asks for a neighbour outside the
  // picture.
  auto src = [&](int x, int y) {
    return grey[static_cast<std::size_t>(std::clamp(y, 0, h - 1)) * static_cast<std::size_t>(w) +
                static_cast<std::size_t>(std::clamp(x, 0, w - 1))] / 255.0f;
  };
  // The source pixels an output pixel covers, within the picture: a strip
  // far thinner than a pixel covers one row, not the bar around it.
  auto span = [](double lo, double hi, int n) {
    // Gives a half-open range with at least one pixel: the start is at most n - 1 and the end at
    // least 1. For a one-row source, -49.5 to 0.5 becomes 0 to 1.
    return std::pair<int, int>{static_cast<int>(std::clamp(lo, 0.0, static_cast<double>(n - 1))),
                               static_cast<int>(std::ceil(std::clamp(hi, 1.0, static_cast<double>(n))))};
  };
  Picture p;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      double sx0 = (x - ox) / scale, sy0 = (y - oy) / scale, sx1 = (x + 1 - ox) / scale, sy1 = (y + 1 - oy) / scale;
      if (sx1 <= 0 || sy1 <= 0 || sx0 >= w || sy0 >= h) continue;  // bar
      if (scale >= 1) {
        // The halves align pixel centres. At scale 2 without a bar, output 0 maps to -0.25,
        // between source -1 and 0, which src both reads as pixel 0.
        double fx = (x + 0.5 - ox) / scale - 0.5, fy = (y + 0.5 - oy) / scale - 0.5;
        int ix = static_cast<int>(std::floor(fx)), iy = static_cast<int>(std::floor(fy));
        float ax = static_cast<float>(fx - ix), ay = static_cast<float>(fy - iy);
        p.at(x, y) = (src(ix, iy) * (1 - ax) + src(ix + 1, iy) * ax) * (1 - ay) +
                     (src(ix, iy + 1) * (1 - ax) + src(ix + 1, iy + 1) * ax) * ay;
      } else {
        // Source pixels covered only in part count in full. At scale 0.5 without a bar, output
        // column 10 averages source columns 20 and 21.
        auto [ys, ye] = span(sy0, sy1, h);
        auto [xs, xe] = span(sx0, sx1, w);
        float sum = 0;
        int n = 0;
        for (int sy = ys; sy < ye; ++sy)
          for (int sx = xs; sx < xe; ++sx, ++n) sum += src(sx, sy);
        p.at(x, y) = n ? sum / static_cast<float>(n) : 0;
      }
    }
  return p;
}

Picture read_png(const std::string& path) {
  sim::host::GreyPicture in;
  std::string error;
  if (!sim::host::read_png(path, in, &error)) throw std::runtime_error(error);
  try {
    return fit_picture(in);
  } catch (const std::runtime_error& e) {
    // fit_picture does not know the file, so its message gets the path here.
    throw std::runtime_error(path + ": " + e.what());
  }
}

}  // namespace assets
