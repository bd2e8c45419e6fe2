// The watch's inputs across its screens: a touch right after the one that
// opened a screen is the new screen's, a key with no value repeats only a
// key of its own screen, and the interrupt registers the handlers share are
// never changed with interrupts on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "inputs.h"
#include "screen.h"

namespace {

using namespace harness;

constexpr Time kStartUp = s(30);
constexpr int kClockX = 19, kClockY = 32;
constexpr int kBlankKey = 0x4, kLeaveKey = 0x0;

void boot(Harness& h) { ASSERT_TRUE(wait_text(h, kClockX, kClockY, 2, "12:00:0", kStartUp)); }

// A touch that begins 30, 50 or 90 ms after the pen left the button that
// opens a screen, still within that touch's release debounce and before the
// screen is drawn, is the new screen's first touch.
TEST(Inputs, ATouchRightAfterTheOneThatOpenedAScreenIsTheNewScreens) {
  struct Case {
    const char* screen;
    int open_x, open_y;  // the main screen's button
    int x, y;            // the new screen's zone
    int shown_x, shown_y;
    const char* shown;  // what the new screen's touch shows
  };
  const Case cases[] = {
      {"stopwatch, start", 72, 180, 160, 195, 120, 180, "V"},
      {"settings, the slider at volume 18", 230, 50, 100, 86, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    for (Time after : {ms(30), ms(50), ms(90)}) {
      SCOPED_TRACE(testing::Message() << c.screen << ", " << sim::to_seconds(after) * 1000 << " ms after");
      Harness h;
      boot(h);
      touch(h, c.open_x, c.open_y, kDefaultHold);
      h.run_for(kDefaultHold + after);
      touch(h, c.x, c.y, kDefaultHold);
      h.run_for(s(1));
      if (c.shown) {
        EXPECT_TRUE(buffer_shows(h, c.shown_x, c.shown_y, 2, c.shown));
      } else {
        EXPECT_NEAR(h.global<std::uint8_t>("volumen"), 18, 1) << "from 32";
      }
    }
  }
}

// Every keypad screen is left with "<-" (value 10), and the next one's first
// key has no value: it acts as at start-up, as the digit 0 would, and not as
// the leave key of the screen before. Along one run: the recorder, the time
// entry, the step-length editor, the countdown, the recorder again.
TEST(Inputs, AKeyWithNoValueOnEnteringAScreenActsAsAtStartUp) {
  Harness h;
  boot(h);
  auto press = [&](int code) {
    key(h, code);
    h.run_for(ms(400));
  };
  auto to_main = [&] { ASSERT_TRUE(wait_text(h, 178, 33, 2, "Ajustes", s(4))) << "the main screen"; };
  auto open = [&](int x, int y, int text_x, int text_y, const char* text) {
    h.run_for(ms(100));
    touch(h, x, y);
    ASSERT_TRUE(wait_text(h, text_x, text_y, 2, text, s(7))) << text;
    h.run_for(ms(300));
  };

  open(252, 180, 220, 190, "15s");  // the recorder
  press(kLeaveKey);
  to_main();

  {
    SCOPED_TRACE("time entry after the recorder");
    open(230, 50, 100, 22, "Volumen:");
    touch(h, 200, 135);  // around the time
    h.run_for(ms(400));
    press(kBlankKey);
    EXPECT_TRUE(buffer_shows(h, 164, 123, 2, "_0")) << "the digit 0 typed, the entry goes on";
    press(kLeaveKey);
    ASSERT_TRUE(wait_text(h, 164, 123, 2, "ACT", s(1)));
    h.run_for(s(2) + ms(200));
  }
  {
    SCOPED_TRACE("step-length editor after the time entry");
    touch(h, 240, 200);  // around the step length
    h.run_for(ms(400));
    press(kBlankKey);
    press(0x2);  // longer: the editor still runs
    EXPECT_EQ(h.global<double>("paso"), 0.75);
    press(kLeaveKey);
    touch(h, 50, 40);  // "<--"
    to_main();
  }
  {
    SCOPED_TRACE("countdown after the step-length editor");
    open(160, 180, 40, 90, "Hora:");
    press(kBlankKey);
    EXPECT_TRUE(buffer_shows(h, 125, 90, 2, "0")) << "the digit 0 typed in the hours";
    EXPECT_TRUE(buffer_shows(h, 40, 90, 2, "Hora:")) << "still the countdown";
    press(kLeaveKey);
    to_main();
  }
  {
    SCOPED_TRACE("recorder after the countdown");
    open(252, 180, 220, 190, "15s");
    press(kBlankKey);
    h.run_for(s(1));
    EXPECT_TRUE(buffer_shows(h, 105, 32, 2, "ELIGE OPCION")) << "still the recorder";
  }
}

// INTMSK, TCON, TCFG0 and TCFG1 are written both by the handlers and by the
// main program; after start-up every access to them is made with IRQs off
// at the core, in a handler or between INT_DISABLE and INT_ENABLE, so that
// no handler's change is undone. Tried over keys, touches and buttons, the
// stopwatch's timer opened and closed, and the console's 'd' and 'a'.
TEST(Inputs, SharedInterruptRegistersAreOnlyChangedWithInterruptsOff) {
  Harness h;
  boot(h);
  std::vector<std::string> open;
  h.board().bus.set_trace(
      [&](const std::string& line) {
        constexpr std::uint32_t kCpsrI = 1u << 7;
        if (!(h.board().cpu.cpsr() & kCpsrI)) open.push_back(line);
      },
      [](std::uint32_t, const std::string&, const char* reg) {
        if (!reg) return false;
        const std::string r = reg;
        return r == "INTMSK" || r == "TCON" || r == "TCFG0" || r == "TCFG1";
      });
  key(h, 0x5);
  button(h, Button::kLeft);
  h.run_for(ms(400));
  h.uart0_send("d");
  h.run_for(ms(100));
  h.uart0_send("a");
  touch(h, 72, 180);  // the stopwatch
  ASSERT_TRUE(wait_text(h, 24, 22, 2, "<--", s(2)));
  touch(h, 160, 195);  // start
  h.run_for(ms(500));
  touch(h, 50, 35);  // back
  ASSERT_TRUE(wait_text(h, 178, 33, 2, "Ajustes", s(4)));
  h.board().bus.set_trace(nullptr);
  EXPECT_TRUE(open.empty()) << open.size() << " accesses with IRQs on, the first: " << open.front();
}

}  // namespace
