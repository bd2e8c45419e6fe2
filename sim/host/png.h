#pragma once
// PNG files of the panel, through libpng: screenshots and golden images.
#include <cstdint>
#include <string>
#include <vector>

#include "board/lcd_panel.h"

namespace sim::host {

struct GreyPicture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> grey;  // 8-bit, row-major, 255 white
};

// Writes an 8-bit grey PNG; false and `error` set on failure.
bool write_png(const std::string& path, const GreyPicture& picture, std::string* error = nullptr);
// Reads any PNG as 8-bit grey.
bool read_png(const std::string& path, GreyPicture& picture, std::string* error = nullptr);

// The panel as the eye sees it.
GreyPicture panel_picture(const board::LcdPanel& panel);
bool write_panel_png(const std::string& path, const board::LcdPanel& panel, std::string* error = nullptr);

}  // namespace sim::host
