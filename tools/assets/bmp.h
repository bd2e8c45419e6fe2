#pragma once
// The wallpaper format the firmware reads: 320 x 240, 4 bits per pixel,
// uncompressed, bottom row first, left pixel in the high nibble, a grey
// palette in which value 0 is black and 15 white.
#include <cstdint>
#include <string>
#include <vector>

#include "host/media/png.h"

namespace assets {

constexpr int kWidth = 320, kHeight = 240;

// Brightness 0 (black) to 1 (white) per pixel, row 0 at the top.
struct Picture {
  std::vector<float> v = std::vector<float>(kWidth * kHeight, 0.0f);
  float& at(int x, int y) { return v[static_cast<std::size_t>(y * kWidth + x)]; }
  float at(int x, int y) const { return v[static_cast<std::size_t>(y * kWidth + x)]; }
};

// The BMP file bytes, brightness dithered to the 16 levels.
std::vector<std::uint8_t> encode_bmp(const Picture& p);

// A grey picture of any size scaled to fit 320 x 240, black bars where the
// aspect ratio differs. Throws std::runtime_error for an empty one.
Picture fit_picture(const sim::host::GreyPicture& in);

// A PNG of any size (up to the reader's limit) and colour type, fitted and
// turned to grey. Throws std::runtime_error naming the file.
Picture read_png(const std::string& path);

}  // namespace assets
