// The settings screen as a user meets it: its layout, the volume slider and
// the codec, the step-length editor, leaving it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "host/media/png.h"

#include "settings_screen.h"

namespace settings_test {
namespace {

// Drives the firmware's settings screen through simulated touches and key presses, then checks the
// result in up to three places: the firmware's own globals, the panel's pixels or text, and the
// codec's state. The tests on the SettingsScreen fixture work on an open screen and leave or
// reopen it with leave() and open_settings(). SliderScale and SettingsZones build a bare Harness
// instead and call firmware functions directly, so they can use exact coordinates that a
// calibrated touch could not promise. Steps within a test build on each other, since volume and
// step length carry over from one touch or key to the next.
constexpr std::uint8_t kWhite = 0, kBlack = 15;
constexpr int kSliderMidY = 86;  // a line through the slider's inside
constexpr std::uint8_t kVolMax = 63;

// The golden picture lives in the source tree, so rewriting it changes a source file; the picture
// of a failed run goes to the test output directory instead.
const std::string kGolden = std::string(TEST_SOURCE_DIR) + "/firmware/golden/settings_screen.png";

double paso(Harness& h) { return h.global<double>("paso"); }
std::uint8_t volumen(Harness& h) { return h.global<std::uint8_t>("volumen"); }

TEST_F(SettingsScreen, ShowsItsTitlesTheTimeAsLastReadAndTheStepLength) {
  EXPECT_TRUE(screen_shows(h, 24, 22, 2, "<--"));
  EXPECT_TRUE(screen_shows(h, 100, 22, 2, "Volumen:"));
  EXPECT_TRUE(screen_shows(h, 20, 130, 1, "Cambiar Hora:"));
  EXPECT_TRUE(screen_shows(h, 20, 190, 1, "Cambiar long. paso:"));
  EXPECT_TRUE(screen_shows(h, kStepValueX, kStepValueY, 2, "0.50"));
  std::string shown = screen_text(h, kClockX, kClockY, 8, 2);
  // Only seven characters are compared because the last digit of the seconds depends on how long
  // the boot took.
  EXPECT_EQ(shown.substr(0, 7), "12:00:0");
  h.run_for(s(3));
  EXPECT_EQ(screen_text(h, kClockX, kClockY, 8, 2), shown) << "the time stands still while the screen runs";
  // The bar of volume 32 ends at x 162.
  EXPECT_EQ(pixel(162, kSliderMidY), kBlack);
  EXPECT_EQ(pixel(163, kSliderMidY), kWhite);
  EXPECT_EQ(pixel(300, kSliderMidY), kBlack) << "the frame's right side";
}

TEST(SliderScale, PositionToVolumeAndVolumeToBarEnd) {
  struct Case {
    std::uint32_t x, vol;
  };
  const Case to_vol[] = {{0, 0},    {19, 0},    {20, 0},    {24, 0},     {25, 1},   {162, 31},
                         {163, 32}, {299, 62},  {300, 63},  {301, 63},   {319, 63}, {65535, 63}};
  const Case to_bar[] = {{20, 0}, {24, 1}, {157, 31}, {162, 32}, {295, 62}, {300, 63}};
  Harness h;
  for (const Case& c : to_vol) EXPECT_EQ(h.call("coordToVol", {c.x}), c.vol) << "x " << c.x;
  for (const Case& c : to_bar) EXPECT_EQ(h.call("volToCoord", {c.vol}), c.x) << "volume " << c.vol;
  for (std::uint32_t x = 20; x <= 300; ++x) {
    std::uint32_t end = h.call("volToCoord", {h.call("coordToVol", {x})});
    ASSERT_LE(end, x) << "the bar ends right of the touch at " << x;
    // A volume step is about 4.4 pixels wide, and the cut-off fractions can stretch the gap to 5:
    // x 162 gives volume 31, whose bar ends at 157.
    ASSERT_GE(end + 5, x) << "the bar ends more than a step left of the touch at " << x;
  }
}

// Zones are strict: a touch on an outline is in none. Only zones that
// return at once are entered here (the editors wait for keys).
TEST(SettingsZones, OutlinesBelongToNoZone) {
  struct Case {
    std::uint16_t x, y;
    bool leaves;
    bool sets_volume;
  };
  // The pairs sit on either side of each edge: x 21 and 79 are the back zone's outermost inside
  // columns, while 20 and 80 are its outline. The editors' zones appear only with outline points,
  // as a hit there would keep the call waiting.
  const Case cases[] = {
      {21, 21, true, false},  {79, 54, true, false},   {20, 40, false, false}, {80, 40, false, false},
      {50, 20, false, false}, {50, 55, false, false},  {21, 71, false, true},  {299, 101, false, true},
      {20, 86, false, false}, {300, 86, false, false}, {160, 70, false, false}, {160, 102, false, false},
      {150, 135, false, false}, {300, 135, false, false}, {200, 115, false, false}, {200, 160, false, false},
      {180, 200, false, false}, {300, 200, false, false}, {240, 175, false, false}, {240, 220, false, false},
  };
  Harness h;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "touch at " << c.x << ", " << c.y);
    // Both globals are set afresh for each case, since an earlier case may have raised the flag or
    // moved the volume. The starting 40 differs from what the two slider cases set, 0 at x 21 and
    // 62 at x 299, so a change cannot go unnoticed.
    h.set_global<std::uint8_t>("flagExit", 0);
    h.set_global<std::uint8_t>("volumen", 40);
    h.set_global<std::uint16_t>("x", c.x);
    h.set_global<std::uint16_t>("y", c.y);
    h.call("selectorAj", {}, s(2));
    EXPECT_EQ(h.global<std::uint8_t>("flagExit"), c.leaves ? 1 : 0);
    EXPECT_EQ(h.global<std::uint8_t>("volumen"), c.sets_volume ? h.call("coordToVol", {c.x}) : 40u);
  }
}

// The panel and its calibration put a touch within a pixel or two of where it
// was aimed: the slider is checked against the position the watch read.
TEST_F(SettingsScreen, SliderTouchSetsVolumeCodecAndBar) {
  // The last aim, 60, follows 296 so that the bar also has to shrink and the part it gives up has
  // to be cleared.
  const int aims[] = {23, 30, 100, 160, 163, 200, 250, 290, 296, 60};
  for (int aim : aims) {
    SCOPED_TRACE(testing::Message() << "touch aimed at x " << aim);
    tap(aim, kSliderMidY);
    int read = h.global<std::uint16_t>("x");
    ASSERT_NEAR(read, aim, 3);
    // Repeats the firmware's scale on the position actually read. For a reading of 100 the volume
    // is 63 * 80 / 280 = 18, the bar ends at 280 * 18 / 63 + 20 = 100 and the codec attenuates by
    // 63 - 18 = 45.
    std::uint8_t vol = static_cast<std::uint8_t>(kVolMax * (read - 20) / 280);
    int bar_end = 280 * vol / kVolMax + 20;
    EXPECT_EQ(volumen(h), vol);
    EXPECT_LE(bar_end, read) << "the bar never ends right of the touch";
    EXPECT_EQ(h.board().codec.attenuation(), kVolMax - vol) << "as the codec decoded it";
    EXPECT_EQ(pixel(bar_end, kSliderMidY), kBlack);
    EXPECT_EQ(pixel(bar_end + 1, kSliderMidY), kWhite);
    // Holds for every touch in the zone: x 299 is the furthest, giving volume 62 and a bar that
    // ends at 295. Only volume 63 would fill up to the frame.
    EXPECT_EQ(pixel(299, kSliderMidY), kWhite);
    EXPECT_EQ(pixel(300, kSliderMidY), kBlack) << "the frame stays";
    EXPECT_EQ(pixel(21, 71), bar_end >= 21 ? kBlack : kWhite) << "the bar puts back the frame's inner column and row";
    EXPECT_EQ(pixel(bar_end + 1, 71), kWhite) << "right of the bar the inner row stays cleared";
  }
}

TEST_F(SettingsScreen, VolumeZeroSilencesTheCodec) {
  tap(24, kSliderMidY);
  // Needs a reading from 21 to 24: 20 is the outline, and 25 already gives volume 1.
  ASSERT_EQ(volumen(h), 0) << "read at x " << h.global<std::uint16_t>("x");
  EXPECT_TRUE(std::isinf(h.board().codec.gain_db()));
  EXPECT_EQ(pixel(20, kSliderMidY), kBlack) << "the bar of volume 0 is the frame's outer column";
  EXPECT_EQ(pixel(21, kSliderMidY), kWhite) << "the inner column is cleared with the inside";
  tap(295, kSliderMidY);
  // Needs a reading from 296 to 299, as 63 * 275 / 280 is cut to 61 and 63 * 276 / 280 to 62.
  // Volume 63 would take x 300, which is the outline and so in no zone.
  EXPECT_EQ(volumen(h), 62) << "the loudest a touch gives; read at x " << h.global<std::uint16_t>("x");
  EXPECT_FALSE(std::isinf(h.board().codec.gain_db()));
}

TEST_F(SettingsScreen, TouchesOutsideTheZonesDoNothing) {
  // Each point lies at least five pixels outside the nearest outline, so the small error of a
  // calibrated touch cannot carry it into a zone.
  const int points[][2] = {{10, 86}, {310, 86}, {160, 64}, {160, 108}, {12, 40}, {90, 40},
                           {50, 12},  {50, 62},  {143, 135}, {200, 110}, {173, 200}, {240, 227},
                           {100, 180}, {240, 167}};
  for (const auto& p : points) {
    SCOPED_TRACE(testing::Message() << "touch at " << p[0] << ", " << p[1]);
    tap(p[0], p[1]);
    EXPECT_EQ(volumen(h), 32);
    EXPECT_EQ(h.board().codec.attenuation(), kVolMax - 32);
    EXPECT_TRUE(screen_shows(h, 100, 22, 2, "Volumen:"));
    EXPECT_TRUE(screen_shows(h, kClockX, kClockY, 2, "12:00:0")) << "no time entry";
  }
  // No editor running: a key changes nothing.
  press(kDigitKey[2]);
  EXPECT_EQ(paso(h), 0.5);
}

TEST_F(SettingsScreen, BackButtonLeavesToTheMainScreenWithItsRunningClock) {
  ASSERT_TRUE(leave());
  // The back zone sets this flag to 1; it has to be 0 again once the main screen is reached.
  EXPECT_EQ(h.global<std::uint8_t>("flagExit"), 0);
  std::string before = screen_text(h, kMainClockX, kMainClockY, 8, 2);
  h.run_for(s(2));
  EXPECT_NE(screen_text(h, kMainClockX, kMainClockY, 8, 2), before);
  // Volume and step length last beyond the screen.
  open_settings();
  tap(100, kSliderMidY);
  std::uint8_t vol = volumen(h);
  int bar_end = 280 * vol / kVolMax + 20;
  ASSERT_TRUE(leave());
  open_settings();
  EXPECT_EQ(volumen(h), vol);
  EXPECT_EQ(h.board().codec.attenuation(), kVolMax - vol);
  EXPECT_EQ(pixel(bar_end, kSliderMidY), kBlack) << "the bar drawn for the volume set";
  EXPECT_EQ(pixel(bar_end + 1, kSliderMidY), kWhite);
}

TEST_F(SettingsScreen, StepLengthKeysMoveByQuarterMetresWithinTheLimits) {
  struct Case {
    int code;
    double paso;
    const char* shows;
  };
  // The rows are one sequence starting from 0.5, so their order matters: each expected value
  // follows from the row before. Key 1 takes off a quarter and stops at 0.25, key 2 adds one and
  // stops at 1.5. The 0x8 row repeats key 1, taking 1.0 to 0.75. Quarters are exact in binary,
  // which is why the doubles can be compared for equality.
  const Case cases[] = {
      {kDigitKey[1], 0.25, "0.25"}, {kDigitKey[1], 0.25, "0.25"}, {kDigitKey[2], 0.5, "0.50"},
      {kDigitKey[2], 0.75, "0.75"}, {kDigitKey[2], 1.0, "1.00"},  {kDigitKey[2], 1.25, "1.25"},
      {kDigitKey[2], 1.5, "1.50"},  {kDigitKey[2], 1.5, "1.50"},  {kDigitKey[3], 1.5, "1.50"},
      {kKeyConfirm, 1.5, "1.50"},   {kDigitKey[1], 1.25, "1.25"}, {kKeyClear, 1.25, "1.25"},
      // A key with no value repeats the previous one.
      {0x4, 1.25, "1.25"},          {kDigitKey[1], 1.0, "1.00"},  {0x8, 0.75, "0.75"},
      {0xc, 0.5, "0.50"},
  };
  tap(kStepX, kStepY);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.code);
    press(c.code);
    EXPECT_EQ(paso(h), c.paso);
    EXPECT_TRUE(screen_shows(h, kStepValueX, kStepValueY, 2, c.shows));
  }
  press(kKeyLeave);
  EXPECT_EQ(paso(h), 0.5);
  // Leaving the editor returns to the settings screen and must not raise the flag that leaves the
  // screen itself.
  EXPECT_EQ(h.global<std::uint8_t>("flagExit"), 0);
  // Left: keys do nothing more, the screen keeps running.
  press(kDigitKey[2]);
  EXPECT_EQ(paso(h), 0.5);
  tap(kStepX, kStepY);
  press(kDigitKey[2]);
  press(kKeyLeave);
  EXPECT_EQ(paso(h), 0.75);
  ASSERT_TRUE(leave());
  open_settings();
  EXPECT_TRUE(screen_shows(h, kStepValueX, kStepValueY, 2, "0.75"));
}

TEST_F(SettingsScreen, TouchesWhileTheStepEditorRunsAreDropped) {
  tap(kStepX, kStepY);
  tap(kBackX, kBackY);
  tap(100, kSliderMidY);
  EXPECT_TRUE(screen_shows(h, 100, 22, 2, "Volumen:"));
  EXPECT_EQ(volumen(h), 32);
  press(kDigitKey[2]);
  EXPECT_EQ(paso(h), 0.75) << "the editor still runs";
  press(kKeyLeave);
  // Gives a touch that had been kept back time to act, so that the checks below would show it.
  h.run_for(s(1));
  EXPECT_TRUE(screen_shows(h, 100, 22, 2, "Volumen:")) << "the touch on <-- was discarded";
  EXPECT_EQ(volumen(h), 32);
  EXPECT_TRUE(leave());
}

TEST_F(SettingsScreen, NewStepLengthCountsFromTheNextStep) {
  tap(kStepX, kStepY);
  // Four quarters take 0.5 to the upper limit, 1.5.
  for (int i = 0; i < 4; ++i) press(kDigitKey[2]);
  press(kKeyLeave);
  ASSERT_EQ(paso(h), 1.5);
  ASSERT_TRUE(leave());
  // Joining whole and decimal part into one count keeps the difference right across a carry: from
  // 2.50 to 4.00 is 400 - 250 = 150.
  auto hundredths = [this] { return h.global<std::int32_t>("parteEntera") * 100 + h.global<std::int32_t>("parteDecimal"); };
  // The step that came while the settings screen ran is counted first; the one after it is timed.
  std::int32_t before = hundredths();
  ASSERT_TRUE(h.run_until([&] { return hundredths() != before; }, s(3), "the pending step"));
  before = hundredths();
  ASSERT_TRUE(h.run_until([&] { return hundredths() != before; }, s(3), "the next step"));
  EXPECT_EQ(hundredths() - before, 150);
}

// The time on this screen is where the boot left the clock, so its cells are
// not compared; the text tests read it. Rewritten only on purpose, after a
// change of the screen has been looked at:
//   UPDATE_GOLDEN=1 build/tests/firmware_tests --gtest_filter=SettingsScreen.MatchesTheGoldenPictureOutsideTheTime
TEST_F(SettingsScreen, MatchesTheGoldenPictureOutsideTheTime) {
  // The clock's box is eight characters of 16 by 32 pixels; X1 and Y1 lie just outside it,
  // matching the strict comparison in the loop.
  constexpr int kTimeX0 = kClockX, kTimeY0 = kClockY, kTimeX1 = kClockX + 8 * 16, kTimeY1 = kClockY + 32;
  sim::host::GreyPicture shown = sim::host::panel_picture(h.board().lcd_panel);
  std::string error;
  if (const char* u = std::getenv("UPDATE_GOLDEN"); u && std::strcmp(u, "1") == 0) {
    ASSERT_TRUE(sim::host::write_png(kGolden, shown, &error)) << error;
    // Skipping ends the test here, so a run that rewrites the picture is not reported as a
    // comparison that passed.
    GTEST_SKIP() << "golden picture rewritten: " << kGolden;
  }
  sim::host::GreyPicture golden;
  ASSERT_TRUE(sim::host::read_png(kGolden, golden, &error)) << error << " (make it with UPDATE_GOLDEN=1)";
  // The size has to be settled first, because the loop indexes both pictures by the panel's width
  // and height.
  ASSERT_EQ(golden.width, kLcdWidth);
  ASSERT_EQ(golden.height, kLcdHeight);
  // The box starts inside out, minimum at the panel's size and maximum at -1, so the first
  // differing pixel sets all four sides.
  int wrong = 0, x0 = kLcdWidth, y0 = kLcdHeight, x1 = -1, y1 = -1;
  for (int y = 0; y < kLcdHeight; ++y)
    for (int x = 0; x < kLcdWidth; ++x) {
      if (x >= kTimeX0 && x < kTimeX1 && y >= kTimeY0 && y < kTimeY1) continue;
      std::size_t i = static_cast<std::size_t>(y * kLcdWidth + x);
      if (golden.grey[i] == shown.grey[i]) continue;
      ++wrong;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  if (wrong == 0) return;
  std::string actual = std::string(TEST_OUTPUT_DIR) + "/settings_screen.actual.png";
  sim::host::write_png(actual, shown);
  FAIL() << wrong << " pixels differ from the golden picture " << kGolden << " within (" << x0 << ", " << y0
         << ")-(" << x1 << ", " << y1 << "), saved as " << actual;
}

}  // namespace
}  // namespace settings_test
