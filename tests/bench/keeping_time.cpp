#include "keeping_time.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/screen/text.h"
#include "machine/machine.h"

namespace bench {

namespace {


constexpr int kLcdWidth = 320, kLcdHeight = 240;

// Text drawn in lcd_buffer (not yet on the panel, which shows it a frame later).
std::string buffer_text(sim::Machine& m, int x, int y, int length) {
  const std::uint8_t* buf = m.board().sdram(m.address_of("lcd_buffer"), kLcdWidth * kLcdHeight / 2);
  const std::uint8_t* font = m.board().sdram(m.address_of("font"), sim::host::kFontSize);
  std::vector<std::uint8_t> levels(kLcdWidth * kLcdHeight);
  for (int i = 0; i < kLcdWidth * kLcdHeight; ++i) levels[i] = i % 2 ? buf[i / 2] & 0xf : buf[i / 2] >> 4;
  return sim::host::screen_text({levels, kLcdWidth, kLcdHeight}, {font, sim::host::kFontSize}, x, y, length, 2);
}

bool run_until(sim::Machine& m, const std::function<bool()>& pred, sim::Time timeout) {
  return m.run_until(pred, timeout, 500 * sim::kMicrosecond);
}

// A watch at its main screen; nullopt if it never got there.
std::unique_ptr<sim::Machine> booted(const char* image, unsigned cpi) {
  sim::Machine::Options opt;
  opt.board.cycles_per_instruction = cpi;
  auto m = std::make_unique<sim::Machine>(image, opt);
  m->board().diag.set_echo(false);
  if (!run_until(*m, [&] { return buffer_text(*m, 19, 32, 7) == "12:00:0"; }, 30 * sim::kSecond)) return nullptr;
  return m;
}

int hundredths(const std::string& t) {
  int mm, ss, cc;
  char a, b;
  if (std::sscanf(t.c_str(), "%2d%c%2d%c%2d", &mm, &a, &ss, &b, &cc) != 5) return -1;
  return (mm * 60 + ss) * 100 + cc;
}

}  // namespace

// Started by a touch, run `seconds`; the first reading drawn after that
// against the virtual time since the touch. Seconds ahead (+) or behind.
std::optional<double> stopwatch_error(const char* image, unsigned cpi, unsigned seconds) {
  auto m = booted(image, cpi);
  if (!m) return std::nullopt;
  constexpr sim::Time kHold = 150 * sim::kMillisecond;
  m->board().touchscreen.touch_for(72, 180, kHold);  // "C"
  if (!run_until(*m, [&] { return buffer_text(*m, 24, 22, 3) == "<--"; }, 3 * sim::kSecond)) return std::nullopt;
  m->run_for(500 * sim::kMillisecond);
  const sim::Time touched = m->board().now();
  m->board().touchscreen.touch_for(160, 195, kHold);  // "P", start
  m->run_for(seconds * sim::kSecond);
  const std::string before = buffer_text(*m, 100, 75, 8);
  if (!run_until(*m, [&] { return buffer_text(*m, 100, 75, 8) != before; }, sim::kSecond)) return std::nullopt;
  const sim::Time drawn = m->board().now();
  // Read once the whole reading is drawn (a pass draws it well within 50 ms).
  m->run_for(50 * sim::kMillisecond);
  int r = hundredths(buffer_text(*m, 100, 75, 8));
  if (r < 0) return std::nullopt;
  return r / 100.0 - sim::to_seconds(drawn - touched);
}

// A countdown of `seconds` (under an hour) typed on the keypad: the time from
// its first display to that of 00:00:01, against seconds - 1.
std::optional<double> countdown_error(const char* image, unsigned cpi, unsigned seconds) {
  auto m = booted(image, cpi);
  if (!m) return std::nullopt;
  constexpr sim::Time kHold = 150 * sim::kMillisecond, kGap = 400 * sim::kMillisecond;
  constexpr int kOk = 0xf, kDigit[10] = {0xe, 0x1, 0x2, 0x3, 0x5, 0x6, 0x7, 0x9, 0xa, 0xb};
  m->board().touchscreen.touch_for(160, 180, kHold);  // "cA"
  if (!run_until(*m, [&] { return buffer_text(*m, 40, 90, 5) == "Hora:"; }, 8 * sim::kSecond)) return std::nullopt;
  std::vector<int> keys = {kOk};
  for (unsigned field : {seconds / 60, seconds % 60}) {
    if (field >= 10) keys.push_back(kDigit[field / 10]);
    keys.push_back(kDigit[field % 10]);
    keys.push_back(kOk);
  }
  for (int k : keys) {
    m->board().keypad.press_for(k, kHold);
    m->run_for(kGap);
  }
  char start[16];
  std::snprintf(start, sizeof start, "00:%02u:%02u", seconds / 60, seconds % 60);
  if (!run_until(*m, [&] { return buffer_text(*m, 100, 90, 8) == start; }, 3 * sim::kSecond)) return std::nullopt;
  const sim::Time shown = m->board().now();
  m->run_for((seconds - 2) * sim::kSecond);
  if (!run_until(*m, [&] { return buffer_text(*m, 100, 90, 8) == "00:00:01"; }, 2 * sim::kSecond))
    return std::nullopt;
  return sim::to_seconds(m->board().now() - shown) - (seconds - 1);
}

void report_error(const char* what, unsigned cpi, unsigned seconds, std::optional<double> error) {
  if (!error) {
    std::printf("%-10s cpi %2u: over %u s: could not be measured\n", what, cpi, seconds);
    return;
  }
  std::printf("%-10s cpi %2u: over %4u s %+8.3f s, %+.4f %%\n", what, cpi, seconds, *error, 100.0 * *error / seconds);
}


}  // namespace bench
