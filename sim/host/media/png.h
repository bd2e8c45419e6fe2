#pragma once
// PNG files of the panel, through libpng: screenshots and golden images.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "board/lcd_panel.h"

namespace sim::host {

struct GreyPicture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> grey;  // 8-bit, row-major, 255 white
};

// Writes an 8-bit grey PNG, replacing the file whole (a device or pipe is
// written as it is); false and `error` set on failure, the old file kept.
bool write_png(const std::string& path, const GreyPicture& picture, std::string* error = nullptr);
// Larger pictures are refused from their header, before anything is allocated.
constexpr std::uint32_t kMaxPngSide = 16384;
constexpr std::uint64_t kMaxPngPixels = std::uint64_t{1} << 26;

// Reads any PNG as 8-bit grey.
bool read_png(const std::string& path, GreyPicture& picture, std::string* error = nullptr);
// The same from the file's bytes; `name` is the file for messages.
bool decode_png(const std::uint8_t* data, std::size_t size, const std::string& name, GreyPicture& picture,
                std::string* error = nullptr);

// The panel as the eye sees it.
GreyPicture panel_picture(const board::LcdPanel& panel);
bool write_panel_png(const std::string& path, const board::LcdPanel& panel, std::string* error = nullptr);

}  // namespace sim::host
