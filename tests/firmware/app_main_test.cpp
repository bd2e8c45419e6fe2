// The main screen as the user meets it: the heart-rate readout every five
// seconds, the buttons that open the other screens, and the full redraw when
// a screen returns.
#include <gtest/gtest.h>

#include <cctype>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "harness.h"
#include "inputs.h"
#include "screen.h"

namespace {

using namespace harness;

constexpr int kClockX = 19, kClockY = 32;
constexpr int kPpmX = 25, kPpmY = 92;
constexpr int kDistX = 160, kDistY = 92;
constexpr Time kStartUp = s(30);

std::string clock_at(int sec)
{
  char text[32];
  std::snprintf(text, sizeof text, "12:00:%02d", sec);
  return text;
}

// The screens are replaced by doubles that note which one was opened and
// return at once, so the main screen is tested whatever the screens do.
// Free SDRAM between the preloaded sounds and the recording buffers.
constexpr std::uint32_t kTrampolines = 0x0c480000;
constexpr std::uint32_t kOpened = 0x0c480100;
enum Screen : std::uint32_t { kNone = 0, kCrono = 1, kCuentaAtras = 2, kGrabadora = 3, kAjustes = 4 };

void replace_screens(Harness& h)
{
  const struct {
    const char* name;
    Screen id;
  } screens[] = {{"menuCrono", kCrono}, {"menuCuentaAtras", kCuentaAtras}, {"menuGrabadora", kGrabadora},
                 {"menuAjustes", kAjustes}};
  std::uint32_t t = kTrampolines;
  for (const auto& s : screens) {
    h.write32(t + 0, 0xe59f1008);  // ldr r1, [pc, #8]
    h.write32(t + 4, 0xe3a00000 | s.id);  // mov r0, #id
    h.write32(t + 8, 0xe5810000);  // str r0, [r1]
    h.write32(t + 12, 0xe12fff1e);  // bx lr
    h.write32(t + 16, kOpened);
    std::uint32_t entry = h.symbol(s.name);
    h.write32(entry, 0xea000000 | (((t - (entry + 8)) >> 2) & 0x00ffffff));  // b trampoline
    t += 32;
  }
  h.write32(kOpened, kNone);
  h.board().cpu.flush_code();
}

Screen opened(Harness& h) { return static_cast<Screen>(h.read32(kOpened)); }

void boot(Harness& h) { ASSERT_TRUE(wait_text(h, kClockX, kClockY, 2, clock_at(0), kStartUp)); }

TEST(AppMain, ReadoutShowsTwelveTimesTheBeatsAtEveryFifthSecond) {
  Harness h;
  boot(h);
  for (int sec : {5, 10, 15, 20}) {
    SCOPED_TRACE(clock_at(sec));
    ASSERT_TRUE(wait_text(h, kClockX, kClockY, 2, clock_at(sec), s(6)));
    h.run_for(ms(50));  // the frame that shows the new second may predate the readout
    EXPECT_TRUE(screen_shows(h, kPpmX, kPpmY, 2, "60 ")) << "60 beats per minute";
    h.run_for(ms(900));
    EXPECT_TRUE(screen_shows(h, kPpmX, kPpmY, 2, "60 ")) << "held for the rest of the second";
  }
}

TEST(AppMain, ReadoutFollowsTheOperatorsRate) {
  Harness h;
  boot(h);
  ASSERT_TRUE(h.wait_uart("Pasos por minuto: 60", s(1)));
  std::size_t from = h.uart0().size();
  for (int i = 0; i < 6; ++i) {
    h.uart0_send("2");
    h.run_for(ms(60));
  }
  ASSERT_TRUE(h.wait_uart("Latidos por minuto: 120", s(1), from));
  // 12:00:05 still counts beats of the old rate; from 12:00:10 on every
  // readout covers five seconds at 120.
  for (int sec : {10, 15}) {
    SCOPED_TRACE(clock_at(sec));
    ASSERT_TRUE(wait_text(h, kClockX, kClockY, 2, clock_at(sec), s(11)));
    h.run_for(ms(100));
    EXPECT_TRUE(screen_shows(h, kPpmX, kPpmY, 2, "120"));
  }
}

// A key held on the console's terminal repeats at line rate, a byte every
// 87 us, for three seconds: the console answers from its interrupts without
// holding the main loop, so the clock goes on being drawn meanwhile.
TEST(AppMain, TheMainScreenKeepsDrawingWhileTheConsoleIsFlooded) {
  Harness h;
  boot(h);
  ASSERT_TRUE(h.wait_uart("Pasos por minuto: 60", s(1)));
  ASSERT_TRUE(wait_text(h, kClockX, kClockY, 2, clock_at(2), s(3)));
  constexpr std::size_t kThreeSecondsOfKeys = 34500;
  h.uart0_send(std::string(kThreeSecondsOfKeys, 'x'));
  std::vector<std::string> seen;
  ASSERT_TRUE(h.run_until(
      [&] {
        std::string t = screen_text(h, kClockX, kClockY, 8, 2);
        if (seen.empty() || seen.back() != t) seen.push_back(t);
        return h.board().uart0.host_idle();
      },
      s(4), "the keys to go in"));
  EXPECT_GE(seen.size(), 3u) << "the clock went on: " << (seen.empty() ? "" : seen.back());
  EXPECT_EQ(h.global<std::uint8_t>("latidosPorMin"), 60);
}

// selectorPS on a board where main has not run: the zones alone, strict.
TEST(AppMain, SelectorOpensTheScreenWhoseButtonHoldsTheTouch) {
  Harness h;
  replace_screens(h);
  const struct Case {
    int x, y;
    Screen opens;
  } cases[] = {
      {72, 180, kCrono},        {41, 151, kCrono},         {104, 209, kCrono},
      {162, 180, kCuentaAtras}, {131, 151, kCuentaAtras},  {194, 209, kCuentaAtras},
      {252, 180, kGrabadora},   {221, 151, kGrabadora},    {284, 209, kGrabadora},
      {235, 50, kAjustes},      {171, 31, kAjustes},       {299, 69, kAjustes},
      // the outlines
      {40, 180, kNone},         {105, 180, kNone},         {72, 150, kNone},   {72, 210, kNone},
      {130, 180, kNone},        {195, 180, kNone},         {162, 150, kNone},  {162, 210, kNone},
      {220, 180, kNone},        {285, 180, kNone},         {252, 150, kNone},  {252, 210, kNone},
      {170, 50, kNone},         {300, 50, kNone},          {235, 30, kNone},   {235, 70, kNone},
      // between and around the buttons
      {117, 180, kNone},        {207, 180, kNone},         {72, 100, kNone},   {100, 50, kNone},
      {0, 0, kNone},            {319, 239, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
    h.write32(kOpened, kNone);
    h.set_global<std::uint16_t>("x", static_cast<std::uint16_t>(c.x));
    h.set_global<std::uint16_t>("y", static_cast<std::uint16_t>(c.y));
    h.call("selectorPS");
    EXPECT_EQ(opened(h), c.opens);
  }
}

// A touch on a button opens its screen; when the screen returns the main
// screen comes back whole, one second after the pen was lifted.
TEST(AppMain, TouchOpensTheScreenAndTheMainScreenIsRedrawnAfterIt) {
  const struct Case {
    int x, y;
    Screen opens;
  } cases[] = {{72, 180, kCrono}, {162, 180, kCuentaAtras}, {252, 180, kGrabadora}, {235, 50, kAjustes},
               {150, 135, kNone}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
    Harness h;
    boot(h);
    replace_screens(h);
    ASSERT_TRUE(wait_text(h, kClockX, kClockY, 2, clock_at(2), s(3)));
    touch(h, c.x, c.y);
    // ts_getpos returns 100 ms after the lift; then selectorPS clears.
    h.run_for(ms(150 + 100 + 50));
    EXPECT_EQ(opened(h), c.opens);
    EXPECT_NEAR(h.global<std::uint16_t>("x"), c.x, 2);
    EXPECT_NEAR(h.global<std::uint16_t>("y"), c.y, 2);
    EXPECT_TRUE(screen_shows(h, 178, 33, 2, "       ")) << "blank while the pause lasts";
    EXPECT_TRUE(screen_shows(h, kClockX, kClockY, 2, "        ")) << "the clock stands still";
    h.run_for(ms(800));
    EXPECT_TRUE(screen_shows(h, 178, 33, 2, "       ")) << "still within the second of pause";

    ASSERT_TRUE(wait_text(h, 178, 33, 2, "Ajustes", ms(400)));
    h.run_for(ms(50));  // the rest of the redraw reaches the panel
    const struct {
      int x, y;
      const char* text;
    } labels[] = {{79, 92, "Ppm"}, {275, 92, "m"}, {65, 165, "C"}, {147, 165, "cA"}, {245, 165, "G"},
                  {kPpmX, kPpmY, "30 "}};
    for (const auto& l : labels) EXPECT_TRUE(screen_shows(h, l.x, l.y, 2, l.text));
    EXPECT_TRUE(wait_text(h, kClockX, kClockY, 2, clock_at(3), ms(100))) << "the clock runs again";
    EXPECT_EQ(h.global<std::uint8_t>("flagTs"), 0);
    EXPECT_EQ(h.global<std::uint8_t>("flagExit"), 0);
  }
}

// After a return from a screen the readout shows 30 until a whole window of
// five seconds, begun after the redraw, has passed, then twelve times the
// beats of that window: the beats of the visit, and a window cut short by
// the visit, never count. The first readout comes within 10 s of the redraw.
struct ReturnCase {
  const char* name;
  int touch_at;  // clock second at which the touch begins
  Time after;    // and how long after that second was first seen
  Time hold;
  bool settings;  // the real settings screen, left with its back button
};
void PrintTo(const ReturnCase& c, std::ostream* os) { *os << c.name; }

class ReadoutAfterAReturn : public ::testing::TestWithParam<ReturnCase> {};

TEST_P(ReadoutAfterAReturn, FirstReadoutCoversAFullWindowWithinTenSeconds) {
  const ReturnCase& c = GetParam();
  Harness h;
  boot(h);
  if (!c.settings) replace_screens(h);
  ASSERT_TRUE(wait_text(h, kClockX, kClockY, 2, clock_at(c.touch_at), s(12)));
  h.run_for(c.after);
  if (c.settings) {
    touch(h, 235, 50);
    ASSERT_TRUE(wait_text(h, 100, 22, 2, "Volumen:", s(2)));
    h.run_for(ms(300));
    touch(h, 50, 40);  // "<--"
  } else {
    touch(h, 150, 135, c.hold);
  }
  ASSERT_TRUE(h.run_until([&] { return screen_text(h, 79, 92, 3, 2) != "Ppm"; }, s(3), "the main screen left"));
  ASSERT_TRUE(wait_text(h, 178, 33, 2, "Ajustes", s(3))) << "the redraw";
  h.run_for(ms(50));
  const Time redraw = h.now();
  // The clock as soon as a whole reading is on the panel (it may be caught mid-redraw).
  std::string back;
  ASSERT_TRUE(h.run_until(
      [&] {
        back = screen_text(h, kClockX, kClockY, 8, 2);
        return back.size() == 8 && std::isdigit(static_cast<unsigned char>(back[6])) &&
               std::isdigit(static_cast<unsigned char>(back[7]));
      },
      ms(100), "a whole reading of the clock"));
  ASSERT_EQ(back.substr(0, 6), "12:00:") << back;
  const int second = std::stoi(back.substr(6));
  const int first_window = (second / 5 + 1) * 5;  // the first readout second the redrawn screen sees
  ASSERT_TRUE(wait_text(h, kClockX, kClockY, 2, clock_at(first_window), s(6)));
  h.run_for(ms(100));
  EXPECT_TRUE(screen_shows(h, kPpmX, kPpmY, 2, "30 ")) << "at " << clock_at(first_window) << ", back at " << back;
  ASSERT_TRUE(wait_text(h, kClockX, kClockY, 2, clock_at(first_window + 5), s(6)));
  h.run_for(ms(100));
  EXPECT_TRUE(screen_shows(h, kPpmX, kPpmY, 2, "60 ")) << "five beats of a whole window";
  EXPECT_LE(h.now() - redraw, s(10) + ms(100));
}

INSTANTIATE_TEST_SUITE_P(
    AppMain, ReadoutAfterAReturn,
    ::testing::Values(ReturnCase{"VisitBegunBetweenReadouts", 6, 0, kDefaultHold, false},
                      ReturnCase{"VisitBegunInAReadoutSecondBackTwoSecondsLater", 10, 0, ms(1500), false},
                      ReturnCase{"BackJustAfterAReadoutSecondBegan", 3, ms(850), kDefaultHold, false},
                      ReturnCase{"VisitToSettings", 2, 0, kDefaultHold, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The beats of a visit are lost but for the one pending flag: the LEDs stand
// still while another screen runs.
TEST(AppMain, LedsStandStillWhileAnotherScreenRuns) {
  Harness h;
  boot(h);
  ASSERT_TRUE(wait_text(h, kClockX, kClockY, 2, clock_at(2), s(3)));
  // A screen that never returns: a branch to itself.
  std::uint32_t entry = h.symbol("menuCrono");
  h.write32(entry, 0xeafffffe);
  h.board().cpu.flush_code();
  touch(h, 72, 180);
  h.run_for(ms(400));
  bool left = led_lit(h, Led::kLeft), right = led_lit(h, Led::kRight);
  for (int i = 0; i < 30; ++i) {
    h.run_for(ms(100));
    ASSERT_EQ(led_lit(h, Led::kLeft), left);
    ASSERT_EQ(led_lit(h, Led::kRight), right);
  }
  EXPECT_TRUE(screen_shows(h, kClockX, kClockY, 2, "        ")) << "the clock is not drawn";
}

// The handlers only set their flag and acknowledge: a key, a button and a
// touch on the main screen leave the flags the main screen does not read set.
TEST(AppMain, InputHandlersSetTheirFlags) {
  Harness h;
  boot(h);
  EXPECT_EQ(h.global<std::uint8_t>("flagKeyPad"), 0);
  EXPECT_EQ(h.global<std::uint8_t>("flagPb"), 0);
  key(h, 5);
  h.run_for(ms(300));
  EXPECT_EQ(h.global<std::uint8_t>("flagKeyPad"), 1);
  button(h, Button::kLeft);
  h.run_for(ms(300));
  EXPECT_EQ(h.global<std::uint8_t>("flagPb"), 1);
  button(h, Button::kRight);
  h.run_for(ms(300));
  EXPECT_EQ(h.global<std::uint8_t>("flagPb"), 1);
  EXPECT_TRUE(screen_shows(h, 178, 33, 2, "Ajustes")) << "keys and buttons do nothing on the main screen";
  // Acknowledged: no request is left to call the handler again and again.
  const std::string now = screen_text(h, kClockX, kClockY, 8, 2);
  EXPECT_TRUE(h.run_until([&] { return screen_text(h, kClockX, kClockY, 8, 2) != now; }, s(2), "the clock runs"));
  constexpr std::uint32_t kBitPb = 1u << 21, kBitTs = 1u << 23, kBitKeypad = 1u << 24;
  EXPECT_EQ(h.board().intc.pending() & (kBitPb | kBitTs | kBitKeypad), 0u);
  EXPECT_FALSE(h.machine().stopped()) << h.machine().stop_reason();
}

TEST(AppMain, StartValuesOfTheSharedGlobals) {
  Harness h;
  boot(h);
  EXPECT_EQ(h.global<double>("paso"), 0.5);
  EXPECT_EQ(h.global<std::uint8_t>("volumen"), 32);
  for (const char* flag : {"flagPb", "flagKeyPad", "flagTs", "flagExit", "Corto", "Largo", "pin1", "pin2"})
    EXPECT_EQ(h.global<std::uint8_t>(flag), 0) << flag;
  std::uint8_t* hora = h.bytes(h.symbol("hora"), 3);
  EXPECT_EQ(hora[2], 12) << "hour";
  EXPECT_EQ(hora[1], 0) << "min";
  EXPECT_EQ(h.call("uda1341ts_getvol"), 32u);
}

}  // namespace
