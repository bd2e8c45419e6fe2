/*
 * Turns the panel or the firmware's frame buffer into one grey level per pixel, then reads text
 * from it by matching cells against the font found in the board's own memory. The two sources
 * differ only in how their levels are obtained; reading, comparing and failure messages share the
 * same path. Waiting runs the machine and repeats that reading as new frames end. A screenshot
 * writer is registered with the harness while statics are initialised.
 */
#include "screen.h"

#include <algorithm>

#include "host/media/png.h"

namespace harness {

namespace {
constexpr std::uint8_t kHighNibble = 4, kLowNibble = 0xf;

sim::host::LevelImage image_of(const std::vector<std::uint8_t>& levels) {
  return {levels, kLcdWidth, kLcdHeight};
}

::testing::AssertionResult shows(const std::vector<std::uint8_t>& levels, const std::vector<std::uint8_t>& font,
                                 const char* where, int x, int y, int size, const std::string& text) {
  // The expected text sets how many cells are read, so whatever follows on the screen is ignored:
  // "12:00" also passes where "12:00:07" is shown.
  int n = static_cast<int>(text.size());
  std::string seen = sim::host::screen_text(image_of(levels), font, x, y, n, size);
  if (seen == text) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << where << " at (" << x << ", " << y << ") size " << size << " reads \""
                                       << escape_bytes(seen) << "\", expected \"" << escape_bytes(text) << "\":\n"
                                       << sim::host::render_cells(image_of(levels), x, y, n, size);
}

// A failing test leaves the panel as a PNG beside its UART log.
const bool kScreenshotOnFailure = [] {
  Harness::add_artifact_writer([](Harness& h, const std::string& prefix) { save_screenshot(h, prefix + ".png"); });
  return true;
}();
}  // namespace

std::vector<std::uint8_t> panel_levels(Harness& h) {
  const auto& image = h.board().lcd_panel.image();
  return {image.begin(), image.end()};
}

// Two pixels share a byte, so 320 x 240 pixels take 38400 bytes.
std::uint8_t* framebuffer(Harness& h) { return h.bytes(h.symbol("lcd_buffer"), kLcdBufferSize); }

std::vector<std::uint8_t> framebuffer_levels(Harness& h) {
  const std::uint8_t* fb = framebuffer(h);
  std::vector<std::uint8_t> levels(kLcdWidth * kLcdHeight);
  for (std::size_t i = 0; i < kLcdBufferSize; ++i) {
    // The high nibble is the left pixel of the pair: a first byte of 0x3f gives level 3 at x = 0
    // and level 15 at x = 1. Byte 160 starts the second row.
    levels[2 * i] = fb[i] >> kHighNibble;
    levels[2 * i + 1] = fb[i] & kLowNibble;
  }
  return levels;
}

std::vector<std::uint8_t> firmware_font(Harness& h) {
  const std::uint8_t* f = h.bytes(h.symbol("font"), sim::host::kFontSize);
  return {f, f + sim::host::kFontSize};
}

std::string screen_text(Harness& h, int x, int y, int length, int size) {
  return sim::host::screen_text(image_of(panel_levels(h)), firmware_font(h), x, y, length, size);
}

std::string buffer_text(Harness& h, int x, int y, int length, int size) {
  return sim::host::screen_text(image_of(framebuffer_levels(h)), firmware_font(h), x, y, length, size);
}

::testing::AssertionResult screen_shows(Harness& h, int x, int y, int size, const std::string& text) {
  (void)kScreenshotOnFailure;
  return shows(panel_levels(h), firmware_font(h), "the panel", x, y, size, text);
}

::testing::AssertionResult buffer_shows(Harness& h, int x, int y, int size, const std::string& text) {
  return shows(framebuffer_levels(h), firmware_font(h), "lcd_buffer", x, y, size, text);
}

bool wait_text(Harness& h, int x, int y, int size, const std::string& text, Time timeout) {
  std::vector<std::uint8_t> font = firmware_font(h);
  const auto& panel = h.board().lcd_panel;
  auto seen = [&] {
    return sim::host::screen_text(image_of(panel_levels(h)), font, x, y, static_cast<int>(text.size()), size);
  };
  // The panel changes only at frame ends; look at each new frame.
  std::uint64_t checked = panel.frames() + 1;
  // With 7 frames counted at the start, the first look comes when the count reaches 8, then at 9
  // and so on. Between frames the condition returns before the costly decoding and matching.
  bool found = h.machine().run_until(
      [&] {
        if (panel.frames() < checked) return false;
        checked = panel.frames() + 1;
        return seen() == text;
      },
      timeout);
  // The second look catches text that was already on the panel at the start when no frame ended
  // before the time-out.
  if (found || seen() == text) return true;
  ADD_FAILURE() << "waited " << sim::to_seconds(timeout) << " s of virtual time for \"" << escape_bytes(text) << "\"; "
                << shows(panel_levels(h), font, "the panel", x, y, size, text).message();
  // Saved here so that the artifacts show the board as it was at the time-out, before the test
  // goes on.
  h.save_artifacts();
  return false;
}

bool save_screenshot(Harness& h, const std::string& path) {
  return sim::host::write_panel_png(path, h.board().lcd_panel);
}

}  // namespace harness
