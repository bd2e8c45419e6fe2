#pragma once
// The display as tests see it: the panel (what a user sees), the frame
// buffer (what the firmware drew, shown or not), and text read back off
// either by matching the firmware's own font. A failing test also leaves a
// screenshot of the panel next to its UART log.
#include <cstdint>
#include <string>
#include <vector>

#include "harness.h"
#include "host/screen/text.h"

namespace harness {

constexpr int kLcdWidth = 320, kLcdHeight = 240;
constexpr std::uint32_t kLcdBufferSize = kLcdWidth * kLcdHeight / 2;

// The panel's grey levels, 0 (WHITE) to 15 (BLACK), row-major.
std::vector<std::uint8_t> panel_levels(Harness& h);
// lcd_buffer decoded to one level per pixel, and its raw bytes.
std::vector<std::uint8_t> framebuffer_levels(Harness& h);
std::uint8_t* framebuffer(Harness& h);
// The firmware's font table (symbol `font`, 4096 bytes).
std::vector<std::uint8_t> firmware_font(Harness& h);

// `length` characters of size 1 (8 x 16) or 2 (16 x 32) from (x, y): on the panel, or in lcd_buffer.
std::string screen_text(Harness& h, int x, int y, int length, int size);
std::string buffer_text(Harness& h, int x, int y, int length, int size);

// For EXPECT_TRUE: the panel (or the buffer) shows `text` there; on failure
// the message has what was read and the cells drawn as ASCII art.
::testing::AssertionResult screen_shows(Harness& h, int x, int y, int size, const std::string& text);
::testing::AssertionResult buffer_shows(Harness& h, int x, int y, int size, const std::string& text);
// Runs until the panel shows `text`; fails the test, with what it saw, after `timeout`.
bool wait_text(Harness& h, int x, int y, int size, const std::string& text, Time timeout);

bool save_screenshot(Harness& h, const std::string& path);


}  // namespace harness
