/*
 * Names the screen in a picture by reading text at fixed places and comparing it with what each
 * screen is known to draw there. screen_of() tries the screens in a fixed order and the first
 * match wins; helpers then tell apart the states of the stopwatch and the recorder. Only when no
 * text matches does the share of inked pixels decide. Nothing is kept between calls.
 */
#include "host/web/screens.h"

#include <cstring>

namespace sim::host::web {

namespace {

struct Text {
  int x, y, size;
  const char* text;
};

// The watch's texts, where its screens draw them.
constexpr Text kCalibrating{100, 112, 1, "Calibrando..."};
// The same message at two places, 16 pixels apart; either one is enough.
constexpr Text kPressSquare[] = {{64, 128, 1, "Presione en el cuadrado"}, {80, 128, 1, "Presione en el cuadrado"}};
constexpr Text kMainSettings{178, 33, 2, "Ajustes"};
constexpr Text kVolume{100, 22, 2, "Volumen:"};
constexpr Text kBack{24, 22, 2, "<--"};
// The fields for hours, minutes and seconds are 45 pixels apart, three characters at a pitch of
// 15: two digits and a separator.
constexpr int kTimeFieldX[] = {164, 209, 254};
constexpr int kTimeY = 123;
constexpr Text kTimeSet{164, 123, 2, "ACT"};
constexpr Text kStopwatchStart{150, 180, 2, "P"};
constexpr Text kStopwatchRunning[] = {{120, 180, 2, "V"}, {190, 180, 2, "S"}};
constexpr Text kStopwatchPaused[] = {{120, 180, 2, "D"}, {190, 180, 2, "P"}};
constexpr Text kRecorderTitle{105, 32, 2, "ELIGE OPCION"};
constexpr Text kLegend[] = {{27, 16, 2, "<-"}, {268, 196, 2, "OK"}};
constexpr Text kEntry[] = {{40, 90, 2, "Hora:"},         {40, 135, 2, "Minutos:"},       {40, 180, 2, "Segundos:"},
                           {30, 90, 2, "Num menor de"}, {30, 135, 2, "Num menor de"}, {30, 180, 2, "Num menor de"}};
// The running countdown's hh:mm:ss at x 100, on the line where each start put it.
constexpr int kCountdownColonX[] = {130, 175};
// At 15 pixels a character, the colons of hh:mm:ss are characters 2 and 5: 100 + 30 = 130 and 100
// + 75 = 175.
constexpr int kCountdownY[] = {90, 140, 190};

// A recorder slot: its indicator square (lit while its action runs) and
// where its play/delete panel says "INICIAR".
struct Slot {
  // Both corners are included, so 8..13 by 98..103 is a square of 6 x 6 pixels.
  int x0, y0, x1, y1;
  Text full;
};
constexpr Slot kSlots[] = {{8, 98, 13, 103, {21, 116, 2, "INICIAR"}}, {168, 98, 173, 103, {181, 116, 2, "INICIAR"}}};

constexpr std::uint8_t kWhite = 0;
constexpr double kPictureShare = 0.2;  // of the pixels inked: a picture, not a screen of text and boxes

// Reads exactly as many characters as `t` has, so whatever follows the text on the same line does
// not matter.
bool shows(const LevelImage& p, std::span<const std::uint8_t> font, const Text& t) {
  return screen_text(p, font, t.x, t.y, static_cast<int>(std::strlen(t.text)), t.size) == t.text;
}

template <std::size_t N>
bool shows_all(const LevelImage& p, std::span<const std::uint8_t> font, const Text (&ts)[N]) {
  for (const Text& t : ts)
    if (!shows(p, font, t)) return false;
  return true;
}

template <std::size_t N>
bool shows_any(const LevelImage& p, std::span<const std::uint8_t> font, const Text (&ts)[N]) {
  for (const Text& t : ts)
    if (shows(p, font, t)) return true;
  return false;
}

// One white pixel is enough to fail. The rectangle must lie inside the picture, since the index is
// not checked.
bool inked(const LevelImage& p, int x0, int y0, int x1, int y1) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (p.levels[static_cast<std::size_t>(y * p.width + x)] == kWhite) return false;
  return true;
}

std::string stopwatch(const LevelImage& p, std::span<const std::uint8_t> font) {
  // Only tells the states apart; the caller has already recognised the screen. With neither pair
  // of buttons there, the stopwatch is at zero.
  if (shows_all(p, font, kStopwatchRunning)) return "stopwatch-running";
  if (shows_all(p, font, kStopwatchPaused)) return "stopwatch-paused";
  return "stopwatch";
}

std::string recorder(const LevelImage& p, std::span<const std::uint8_t> font) {
  // The first slot with a lit square decides, and its own panel text tells a choice from a running
  // action.
  for (const Slot& s : kSlots)
    if (inked(p, s.x0, s.y0, s.x1, s.y1)) return shows(p, font, s.full) ? "recorder-choice" : "recorder-busy";
  return "recorder";
}

bool counting_down(const LevelImage& p, std::span<const std::uint8_t> font) {
  for (int y : kCountdownY) {
    // Both colons must be on the same line; one on each of two lines does not count.
    bool colons = true;
    for (int x : kCountdownColonX) colons = colons && screen_text(p, font, x, y, 1, 2) == ":";
    if (colons) return true;
  }
  return false;
}

double ink_share(const LevelImage& p) {
  std::size_t ink = 0;
  for (std::uint8_t v : p.levels) ink += v != kWhite;
  // A picture without pixels gives 0 instead of dividing by zero, and so ends up as "blank".
  return p.levels.empty() ? 0 : static_cast<double>(ink) / static_cast<double>(p.levels.size());
}

}  // namespace

std::string screen_of(const LevelImage& p, std::span<const std::uint8_t> font) {
  if (shows(p, font, kCalibrating)) return "calibration";
  if (shows_any(p, font, kPressSquare)) return "calibration-touch";
  if (shows(p, font, kMainSettings)) return "main";
  if (shows(p, font, kVolume)) {
    // An underscore in one of the three fields means a time is being typed. It is looked for
    // before "ACT", which starts at the first field's place.
    for (int x : kTimeFieldX)
      if (screen_text(p, font, x, kTimeY, 1, 2) == "_") return "settings-time";
    return shows(p, font, kTimeSet) ? "settings-set" : "settings";
  }
  if (shows(p, font, kRecorderTitle)) return recorder(p, font);
  // The back arrow alone is not enough: one of the stopwatch's button sets must be there too.
  if (shows(p, font, kBack) && (shows(p, font, kStopwatchStart) || shows_all(p, font, kStopwatchRunning) ||
                                shows_all(p, font, kStopwatchPaused)))
    return stopwatch(p, font);
  if (shows_all(p, font, kLegend)) return "countdown-legend";
  if (shows_any(p, font, kEntry)) return "countdown-entry";
  if (counting_down(p, font)) return "countdown";
  // Comes last, so that a text screen with much ink keeps its own name. A share above 0 and up to
  // 0.2 gives "", an unknown screen.
  double ink = ink_share(p);
  if (ink == 0) return "blank";
  if (ink > kPictureShare) return "picture";
  return "";
}

}  // namespace sim::host::web
