#pragma once
// The watch booted to its main screen, then its settings screen opened with
// a touch on "Ajustes", for the tests of the settings screen and its time entry.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "harness.h"
#include "inputs.h"
#include "screen.h"

namespace settings_test {

using namespace harness;

// Start-up, the touchscreen calibration included, ends well within this.
constexpr Time kStartUp = s(30);
// A touch or a key, its debounce and what the screen does with it.
constexpr Time kSettle = ms(400);
// Drawing a whole screen and showing it.
constexpr Time kDrawn = ms(300);

constexpr int kMainClockX = 19, kMainClockY = 32;
constexpr int kAjustesX = 230, kAjustesY = 50;  // inside the main screen's "Ajustes" button
constexpr int kBackX = 50, kBackY = 40;         // inside "<--"
constexpr int kTimeX = 200, kTimeY = 135;       // around the time
constexpr int kStepX = 240, kStepY = 200;       // around the step length
constexpr int kClockX = 164, kClockY = 123;     // the settings screen's clock
constexpr int kStepValueX = 220, kStepValueY = 180;

// Scan codes of the keys, by the value the watch gives them.
constexpr int kKeyLeave = 0x0, kKeyConfirm = 0xf, kKeyClear = 0xd;
constexpr int kDigitKey[10] = {0xe, 0x1, 0x2, 0x3, 0x5, 0x6, 0x7, 0x9, 0xa, 0xb};

class SettingsScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(wait_text(h, kMainClockX, kMainClockY, 2, "12:00:0", kStartUp));
    open_settings();
  }
  void open_settings() {
    touch(h, kAjustesX, kAjustesY);
    ASSERT_TRUE(wait_text(h, 100, 22, 2, "Volumen:", s(3)));
    h.run_for(kDrawn);  // the rest of the screen
  }
  void tap(int x, int y) {
    touch(h, x, y);
    h.run_for(kSettle);
  }
  void press(int code) {
    key(h, code);
    h.run_for(kSettle);
  }
  // Back to the main screen, whose clock runs again. A touch is read only
  // once the main screen is drawn: one over before that is lost.
  bool leave() {
    tap(kBackX, kBackY);
    if (!wait_text(h, 178, 33, 2, "Ajustes", s(3))) return false;
    h.run_for(kDrawn);
    return true;
  }
  std::uint8_t pixel(int x, int y) { return panel_levels(h)[y * kLcdWidth + x]; }

  Harness h;
};

}  // namespace settings_test
