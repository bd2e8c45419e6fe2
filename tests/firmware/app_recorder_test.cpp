// The voice recorder screen, driven as a user would: the "G" button of the
// main screen, the push buttons for the slots and the choice, the keypad to
// leave; observed on the panel, the 7-segment display, the speaker and the
// recording buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"
#include "harness/audio.h"
#include "host/media/png.h"
#include "inputs.h"
#include "screen.h"

namespace {

using namespace harness;

constexpr Time kStartUp = s(30);
constexpr int kGrabadoraX = 252, kGrabadoraY = 180;  // inside the main screen's "G" button
constexpr int kLeaveKey = 0x0;                        // value 10
constexpr int kDigitOneKey = 0x1;                     // value 1
constexpr int kNoValueKey = 0x4;

// From the slot's button to the start of its recording: the start sound and 3 s.
constexpr Time kStartDelay = s(3);
constexpr int kDigitPlaying = 8;

struct Label {
  int x, y;
  const char* text;
};

struct Slot {
  const char* name;
  Button button;
  const char* flag;  // Corto or Largo
  const char* pin;   // pin1 or pin2
  std::uint32_t buffer, bytes;
  int digit;  // on the 7-segment display while it records
  Label labels[3];
  Label iniciar, borrar;
  int indicator_x, indicator_y;  // a pixel of its indicator square
  int inside_x, inside_y;        // a blank pixel inside the slot, away from every text
};

const Slot kShort = {"short", Button::kLeft, "Corto", "pin1", kRecBufferMin, kRecSizeMin, 5,
                     {{40, 110, "AUDIO"}, {40, 150, "CORTO"}, {65, 190, "5s"}},
                     {21, 116, "INICIAR"}, {31, 186, "BORRAR"},
                     10, 100,
                     140, 100};
const Slot kLong = {"long", Button::kRight, "Largo", "pin2", kRecBufferMax, kRecSizeMax, 0xf,
                    {{200, 110, "AUDIO"}, {200, 150, "LARGO"}, {220, 190, "15s"}},
                    {181, 116, "INICIAR"}, {191, 186, "BORRAR"},
                    170, 100,
                    300, 100};
const Slot* const kSlots[] = {&kShort, &kLong};

Time playing_time(std::uint32_t bytes) { return static_cast<Time>(bytes / 4) * kFramePeriod; }

// A recognisable clip, different for every seed.
std::vector<AudioFrame> ramp(std::size_t frames, int seed) {
  std::vector<AudioFrame> f;
  for (std::size_t i = 0; i < frames; ++i) {
    int v = static_cast<int>((i * 7 + seed * 1000) % 30000);
    f.push_back({static_cast<std::int16_t>(v), static_cast<std::int16_t>(-v - seed)});
  }
  return f;
}

// A fresh board at the main screen, with the speaker captured from the start.
struct RecorderBoard {
  Harness h;
  SpeakerCapture speaker{h};

  // The clock is drawn by the main loop: from then on a touch is taken.
  RecorderBoard() { EXPECT_TRUE(wait_text(h, 19, 32, 2, "12:00:0", kStartUp)); }

  bool flag(const std::string& name) { return h.global<std::uint8_t>(name) != 0; }
  void set_flag(const std::string& name, bool v) { h.set_global<std::uint8_t>(name, v ? 1 : 0); }
  std::optional<int> digit() { return segs_digit(h); }

  // Drawing takes a while: the screen is up once its last label is.
  bool open() {
    touch(h, kGrabadoraX, kGrabadoraY);
    const Label& last = kLong.labels[2];
    return wait_text(h, last.x, last.y, 2, last.text, s(3));
  }
  bool wait_panel(const Slot& sl) {
    return wait_text(h, sl.iniciar.x, sl.iniciar.y, 2, sl.iniciar.text, s(1)) &&
           wait_text(h, sl.borrar.x, sl.borrar.y, 2, sl.borrar.text, s(1));
  }
  bool wait_labels(const Slot& sl) {
    const Label& last = sl.labels[2];
    return wait_text(h, last.x, last.y, 2, last.text, s(1)) && shows_labels(sl);
  }
  // A push button or a key as a user presses it, and the time the screen needs to take it.
  void press(Button b) {
    button(h, b);
    h.run_for(ms(400));
  }
  void press_key(int code) {
    key(h, code);
    h.run_for(ms(400));
  }
  bool leave() {
    press_key(kLeaveKey);
    return wait_text(h, 178, 33, 2, "Ajustes", s(3));
  }
  ::testing::AssertionResult shows_labels(const Slot& sl) {
    for (const Label& l : sl.labels) {
      ::testing::AssertionResult r = screen_shows(h, l.x, l.y, 2, l.text);
      if (!r) return r;
    }
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult shows_panel(const Slot& sl) {
    ::testing::AssertionResult r = screen_shows(h, sl.iniciar.x, sl.iniciar.y, 2, sl.iniciar.text);
    return r ? screen_shows(h, sl.borrar.x, sl.borrar.y, 2, sl.borrar.text) : r;
  }
  std::uint8_t pixel(int x, int y) { return panel_levels(h)[y * kLcdWidth + x]; }
  // A black pixel drawn behind the firmware's back, to see what it redraws.
  void scribble(int x, int y) {
    std::uint8_t& b = framebuffer(h)[(y * kLcdWidth + x) / 2];
    b = static_cast<std::uint8_t>(x % 2 ? (b & 0xf0) | 0x0f : (b & 0x0f) | 0xf0);
    h.run_for(ms(50));  // a frame
  }
  // What the speaker gives for frames at the codec's current volume.
  std::vector<AudioFrame> at_volume(const std::vector<AudioFrame>& frames) {
    double g = std::pow(10.0, h.board().codec.gain_db() / 20.0);
    auto scale = [g](std::int16_t v) { return static_cast<std::int16_t>(std::lround(v * g)); };
    std::vector<AudioFrame> out;
    for (const AudioFrame& f : frames) out.push_back({scale(f.left), scale(f.right)});
    return out;
  }
  // A slot that already holds `frames`, as if recorded earlier in the run.
  void fill(const Slot& sl, const std::vector<AudioFrame>& frames) {
    put_frames(h, sl.buffer, frames);
    set_flag(sl.flag, true);
  }
  bool wait_digit(std::optional<int> d, Time timeout, const std::string& what) {
    return h.run_until([&] { return digit() == d; }, timeout, what);
  }
};

const Slot& other(const Slot& sl) { return &sl == &kShort ? kLong : kShort; }

TEST(Recorder, OpensWithItsTitleBackLabelAndBothSlotsEmpty) {
  RecorderBoard b;
  ASSERT_TRUE(b.open());
  const Label fixed[] = {{105, 32, "ELIGE OPCION"}, {24, 32, "<--"}};
  for (const Label& l : fixed) EXPECT_TRUE(screen_shows(b.h, l.x, l.y, 2, l.text));
  for (const Slot* sl : kSlots) {
    SCOPED_TRACE(sl->name);
    EXPECT_TRUE(b.shows_labels(*sl));
    EXPECT_FALSE(b.flag(sl->flag));
    EXPECT_FALSE(b.flag(sl->pin));
    EXPECT_EQ(b.pixel(sl->indicator_x, sl->indicator_y), 0) << "no action runs";
  }
  // The outlines: the frame, the back box, the slots' boxes and the line between them.
  const struct {
    int x, y;
  } outline[] = {{1, 120}, {318, 120}, {20, 47}, {80, 47}, {50, 65}, {161, 200}, {80, 91}, {250, 238}};
  for (const auto& p : outline) EXPECT_EQ(b.pixel(p.x, p.y), 0xf) << "(" << p.x << ", " << p.y << ")";
  EXPECT_EQ(b.digit(), std::nullopt);
  EXPECT_TRUE(b.speaker.frames().empty());
}

TEST(Recorder, SlotButtonPlaysTheStartSoundThenRecordsTheMicrophoneIntoItsBuffer) {
  for (const Slot* slp : kSlots) {
    const Slot& sl = *slp;
    SCOPED_TRACE(sl.name);
    RecorderBoard b;
    ASSERT_TRUE(b.open());
    std::vector<AudioFrame> mic = ramp(sl.bytes / 4 + 500, 3);
    set_microphone(b.h, mic);
    std::memset(b.h.bytes(sl.buffer, sl.bytes + 4), 0x55, sl.bytes + 4);

    button(b.h, sl.button);
    ASSERT_TRUE(b.h.run_until([&] { return b.flag(sl.flag); }, ms(500), "the slot marked full"));
    Time pressed = b.h.now();
    EXPECT_EQ(b.digit(), std::nullopt) << "nothing shown during the start sound";
    b.h.run_for(ms(50));
    EXPECT_EQ(b.pixel(sl.indicator_x, sl.indicator_y), 0xf) << "indicator while the action runs";
    EXPECT_TRUE(b.shows_labels(sl)) << "the panel comes only after the recording";

    ASSERT_TRUE(b.wait_digit(sl.digit, kStartDelay + ms(200), "the slot's digit"));
    EXPECT_NEAR(sim::to_seconds(b.h.now() - pressed), sim::to_seconds(kStartDelay), 0.05);
    std::vector<AudioFrame> start_sound = sdram_frames(b.h, kStartSoundAddr, kStartSoundBytes);
    EXPECT_TRUE(b.speaker.frames() == b.at_volume(start_sound)) << "the whole start sound, once";

    Time recording = b.h.now();
    ASSERT_TRUE(b.wait_digit(std::nullopt, playing_time(sl.bytes) + ms(200), "the display off"));
    EXPECT_NEAR(sim::to_seconds(b.h.now() - recording), sim::to_seconds(playing_time(sl.bytes)), 0.05);
    std::vector<AudioFrame> got = sdram_frames(b.h, sl.buffer, sl.bytes);
    mic.resize(got.size());
    EXPECT_TRUE(got == mic) << "the microphone's frames from the first one on";
    EXPECT_EQ(b.h.read32(sl.buffer + sl.bytes), 0x55555555u) << "nothing past the buffer";
    EXPECT_EQ(b.speaker.frames().size(), start_sound.size()) << "recording sends nothing to the speaker";

    ASSERT_TRUE(b.wait_panel(sl)) << "the panel on the next pass";
    EXPECT_TRUE(b.flag(sl.flag));
    EXPECT_TRUE(b.flag(sl.pin));
    EXPECT_EQ(b.pixel(sl.indicator_x, sl.indicator_y), 0) << "indicator erased";
    EXPECT_TRUE(b.shows_labels(other(sl))) << "the other slot stays empty";
    EXPECT_FALSE(b.flag(other(sl).flag));
  }
}

// Inside the choice the left button plays and the right one deletes, whichever
// slot the first press selected.
TEST(Recorder, ChoiceLeftPlaysRightDeletesTheSelectedSlot) {
  struct Case {
    const Slot* slot;
    Button choice;
    bool plays;
  };
  const Case cases[] = {{&kShort, Button::kLeft, true},
                        {&kShort, Button::kRight, false},
                        {&kLong, Button::kLeft, true},
                        {&kLong, Button::kRight, false}};
  for (const Case& c : cases) {
    const Slot& sl = *c.slot;
    SCOPED_TRACE(::testing::Message() << sl.name << (c.plays ? ", play" : ", delete"));
    RecorderBoard b;
    std::vector<AudioFrame> mine = ramp(sl.bytes / 4, 1), theirs = ramp(other(sl).bytes / 4, 2);
    b.fill(sl, mine);
    b.fill(other(sl), theirs);
    ASSERT_TRUE(b.open());
    ASSERT_TRUE(b.wait_panel(sl));
    ASSERT_TRUE(b.wait_panel(other(sl)));

    b.press(sl.button);
    EXPECT_EQ(b.pixel(sl.indicator_x, sl.indicator_y), 0xf) << "indicator while the choice waits";
    EXPECT_EQ(b.pixel(other(sl).indicator_x, other(sl).indicator_y), 0);
    EXPECT_TRUE(b.speaker.frames().empty()) << "the first press only selects";
    button(b.h, c.choice);
    if (c.plays) {
      ASSERT_TRUE(b.wait_digit(kDigitPlaying, ms(500), "8 while playing"));
      Time start = b.h.now();
      ASSERT_TRUE(b.wait_digit(std::nullopt, playing_time(sl.bytes) + ms(200), "the display off"));
      EXPECT_NEAR(sim::to_seconds(b.h.now() - start), sim::to_seconds(playing_time(sl.bytes)), 0.05);
      EXPECT_TRUE(b.speaker.frames() == b.at_volume(mine)) << "the slot's recording, every frame once";
      b.h.run_for(ms(100));
      EXPECT_TRUE(b.flag(sl.flag)) << "playing keeps the recording";
      EXPECT_TRUE(b.shows_panel(sl));
    } else {
      EXPECT_TRUE(b.wait_labels(sl)) << "the default labels are back";
      b.h.run_for(ms(50));
      EXPECT_FALSE(b.flag(sl.flag));
      EXPECT_FALSE(b.flag(sl.pin));
      EXPECT_FALSE(screen_shows(b.h, sl.iniciar.x, sl.iniciar.y, 2, sl.iniciar.text));
      EXPECT_FALSE(screen_shows(b.h, sl.borrar.x, sl.borrar.y, 2, sl.borrar.text));
      EXPECT_TRUE(sdram_frames(b.h, sl.buffer, sl.bytes) == mine) << "deleting only clears the flag";
      EXPECT_TRUE(b.speaker.frames().empty());
      EXPECT_EQ(b.digit(), std::nullopt);
    }
    EXPECT_EQ(b.pixel(sl.indicator_x, sl.indicator_y), 0) << "indicator erased";
    EXPECT_TRUE(b.flag(other(sl).flag)) << "the other slot is untouched";
    EXPECT_TRUE(b.shows_panel(other(sl)));
    EXPECT_TRUE(sdram_frames(b.h, other(sl).buffer, other(sl).bytes) == theirs);
  }
}

// The whole flow with the short slot, as a user goes through it.
TEST(Recorder, RecordPlayDeleteAndLeaveWithTheButtonsAndTheKeypad) {
  RecorderBoard b;
  ASSERT_TRUE(b.open());
  std::vector<AudioFrame> voice = ramp(kRecSizeMin / 4, 4);
  set_microphone(b.h, voice);

  b.press(Button::kLeft);
  ASSERT_TRUE(b.wait_digit(5, s(4), "recording"));
  ASSERT_TRUE(b.wait_digit(std::nullopt, s(3), "recording done"));
  ASSERT_TRUE(b.wait_panel(kShort));
  EXPECT_TRUE(b.shows_labels(kLong));

  b.speaker.clear();
  b.press(Button::kLeft);
  b.press(Button::kLeft);
  ASSERT_TRUE(b.wait_digit(kDigitPlaying, ms(200), "playing"));
  ASSERT_TRUE(b.wait_digit(std::nullopt, s(3), "playing done"));
  EXPECT_TRUE(b.speaker.frames() == b.at_volume(voice)) << "what was recorded is what is played";

  b.press(Button::kLeft);
  b.press(Button::kRight);
  EXPECT_TRUE(b.wait_labels(kShort));
  EXPECT_FALSE(b.flag("Corto"));

  b.press(Button::kLeft);
  ASSERT_TRUE(b.flag("Corto")) << "an emptied slot records again";
  ASSERT_TRUE(b.wait_digit(5, s(4), "recording"));
  ASSERT_TRUE(b.wait_digit(std::nullopt, s(3), "recording done"));

  ASSERT_TRUE(b.leave());
  EXPECT_FALSE(b.flag("flagExit"));
  EXPECT_FALSE(b.flag("pin1"));
  EXPECT_FALSE(b.flag("pin2"));
  EXPECT_TRUE(b.flag("Corto")) << "the recording survives leaving";

  b.h.run_for(s(1));
  ASSERT_TRUE(b.open());
  EXPECT_TRUE(b.wait_panel(kShort)) << "drawn again on the next opening";
  EXPECT_TRUE(b.shows_labels(kLong));
}

TEST(Recorder, KeysOtherThanLeaveRedrawThePanelsOfTheFullSlots) {
  const int keys[] = {kDigitOneKey, kNoValueKey};  // at start-up scan is 0: no value acts as 0
  for (int k : keys) {
    SCOPED_TRACE(::testing::Message() << "scan code " << k);
    RecorderBoard b;
    b.fill(kShort, ramp(10, 1));
    ASSERT_TRUE(b.open());
    ASSERT_TRUE(b.wait_panel(kShort));
    b.scribble(kShort.inside_x, kShort.inside_y);
    b.scribble(kLong.inside_x, kLong.inside_y);
    ASSERT_EQ(b.pixel(kShort.inside_x, kShort.inside_y), 0xf);

    key(b.h, k);
    EXPECT_TRUE(b.h.run_until([&] { return b.pixel(kShort.inside_x, kShort.inside_y) == 0; }, s(1),
                              "the full slot erased"));
    EXPECT_TRUE(b.wait_panel(kShort)) << "and its panel drawn again";
    b.h.run_for(ms(100));
    EXPECT_EQ(b.pixel(kLong.inside_x, kLong.inside_y), 0xf) << "the empty slot is left alone";
    EXPECT_TRUE(screen_shows(b.h, 105, 32, 2, "ELIGE OPCION")) << "still on the recorder";
    EXPECT_FALSE(b.flag("flagExit"));
    EXPECT_TRUE(b.flag("pin1"));
  }
}

TEST(Recorder, LeaveKeyReturnsToTheMainScreen) {
  RecorderBoard b;
  b.fill(kShort, ramp(10, 1));
  b.fill(kLong, ramp(10, 2));
  ASSERT_TRUE(b.open());
  ASSERT_TRUE(b.wait_panel(kShort));
  ASSERT_TRUE(b.wait_panel(kLong));
  ASSERT_TRUE(b.flag("pin1") && b.flag("pin2"));
  ASSERT_TRUE(b.leave());
  EXPECT_FALSE(b.flag("flagExit"));
  EXPECT_FALSE(b.flag("pin1")) << "so that the next opening draws the panels";
  EXPECT_FALSE(b.flag("pin2"));
  EXPECT_TRUE(b.flag("Corto") && b.flag("Largo"));
}

// During a recording the screen only waits: a key or a button pressed and
// released meanwhile is dropped, and the screen takes the next one at once.
TEST(Recorder, InputsDuringARecording) {
  {
    SCOPED_TRACE("leave key");
    RecorderBoard b;
    ASSERT_TRUE(b.open());
    b.press(Button::kLeft);
    ASSERT_TRUE(b.wait_digit(5, s(4), "recording"));
    b.press_key(kLeaveKey);
    ASSERT_TRUE(b.wait_digit(std::nullopt, s(3), "recording done"));
    b.h.run_for(s(1));
    EXPECT_FALSE(b.flag("flagKeyPad")) << "dropped, not kept for a read that waits";
    EXPECT_TRUE(screen_shows(b.h, 105, 32, 2, "ELIGE OPCION")) << "the key pressed meanwhile is not acted on";
    ASSERT_TRUE(b.leave()) << "the next key is";
  }
  {
    SCOPED_TRACE("the other slot's button");
    RecorderBoard b;
    ASSERT_TRUE(b.open());
    b.press(Button::kLeft);
    ASSERT_TRUE(b.wait_digit(5, s(4), "recording"));
    b.press(Button::kRight);
    ASSERT_TRUE(b.wait_digit(std::nullopt, s(3), "recording done"));
    b.h.run_for(s(4));
    EXPECT_FALSE(b.flag("Largo")) << "the press was dropped";
    EXPECT_FALSE(b.flag("flagPb"));
    EXPECT_EQ(b.digit(), std::nullopt);
    EXPECT_TRUE(b.shows_labels(kLong));
  }
}

// A push button or a key pressed on the main screen leaves its flag set: the
// recorder starts with it clear, so neither stands in for the next input. A
// stale button flag would have the screen wait for a button while the leave
// key is pressed; a stale key flag, wait for a key while a slot's button is.
TEST(Recorder, InputsFromTheMainScreenAreNotActedOn) {
  {
    SCOPED_TRACE("a push button");
    RecorderBoard b;
    button(b.h, Button::kRight);
    b.h.run_for(ms(400));
    ASSERT_TRUE(b.flag("flagPb"));
    ASSERT_TRUE(b.open());
    b.h.run_for(s(1));
    EXPECT_FALSE(b.flag("Largo"));
    EXPECT_TRUE(b.leave()) << "at the first press of the leave key";
  }
  {
    SCOPED_TRACE("a key");
    RecorderBoard b;
    key(b.h, kDigitOneKey);
    b.h.run_for(ms(400));
    ASSERT_TRUE(b.flag("flagKeyPad"));
    ASSERT_TRUE(b.open());
    b.h.run_for(s(1));
    b.press(Button::kLeft);
    EXPECT_TRUE(b.wait_digit(5, s(4), "the short slot records at the first press"));
  }
}

TEST(Recorder, TouchesDoNothing) {
  RecorderBoard b;
  ASSERT_TRUE(b.open());
  const struct {
    int x, y;
  } touches[] = {{50, 47}, {80, 160}, {240, 160}};  // "<--" and both slots
  for (const auto& t : touches) {
    touch(b.h, t.x, t.y);
    b.h.run_for(ms(600));
  }
  b.h.run_for(s(1));
  EXPECT_TRUE(screen_shows(b.h, 105, 32, 2, "ELIGE OPCION"));
  EXPECT_TRUE(b.shows_labels(kShort));
  EXPECT_TRUE(b.shows_labels(kLong));
  EXPECT_FALSE(b.flag("Corto") || b.flag("Largo"));
  EXPECT_EQ(b.digit(), std::nullopt);
}

// Deleting a recording brings its slot back as it was before the recording,
// pixel for pixel: nothing of the panel is left behind.
TEST(Recorder, DeletingARecordingLeavesTheScreenAsItWasBefore) {
  for (const Slot* sl : kSlots) {
    SCOPED_TRACE(sl->name);
    RecorderBoard b;
    ASSERT_TRUE(b.open());
    b.h.run_for(ms(200));
    const std::vector<std::uint8_t> before = panel_levels(b.h);
    b.fill(*sl, ramp(10, 1));
    ASSERT_TRUE(b.wait_panel(*sl));
    b.press(sl->button);
    b.press(Button::kRight);
    ASSERT_TRUE(b.wait_labels(*sl));
    b.h.run_for(ms(200));
    const std::vector<std::uint8_t> after = panel_levels(b.h);
    int wrong = 0, x0 = kLcdWidth, y0 = kLcdHeight, x1 = -1, y1 = -1;
    for (int y = 0; y < kLcdHeight; ++y)
      for (int x = 0; x < kLcdWidth; ++x) {
        if (before[y * kLcdWidth + x] == after[y * kLcdWidth + x]) continue;
        ++wrong;
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
    EXPECT_EQ(wrong, 0) << "pixels left within (" << x0 << ", " << y0 << ")-(" << x1 << ", " << y1 << ")";
  }
}

// The screen pixel for pixel in three states: both slots empty, both full
// (panels), and the short one full, then deleted. Rewritten only on purpose,
// after a change of the screen has been looked at:
//   UPDATE_GOLDEN=1 build/tests/firmware_tests --gtest_filter=Recorder.MatchesTheGoldenPictures
TEST(Recorder, MatchesTheGoldenPictures) {
  struct Case {
    const char* file;
    bool full_short, full_long, delete_short;
  };
  const Case cases[] = {{"recorder_empty.png", false, false, false},
                        {"recorder_full.png", true, true, false},
                        {"recorder_short_deleted.png", true, false, true}};
  const char* u = std::getenv("UPDATE_GOLDEN");
  const bool update = u && std::strcmp(u, "1") == 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    RecorderBoard b;
    if (c.full_short) b.fill(kShort, ramp(10, 1));
    if (c.full_long) b.fill(kLong, ramp(10, 2));
    ASSERT_TRUE(b.open());
    if (c.full_short) {
      ASSERT_TRUE(b.wait_panel(kShort));
    }
    if (c.full_long) {
      ASSERT_TRUE(b.wait_panel(kLong));
    }
    if (c.delete_short) {
      b.press(kShort.button);
      b.press(Button::kRight);
      ASSERT_TRUE(b.wait_labels(kShort));
    }
    b.h.run_for(ms(200));

    const std::string golden_path = std::string(TEST_SOURCE_DIR) + "/firmware/golden/" + c.file;
    sim::host::GreyPicture shown = sim::host::panel_picture(b.h.board().lcd_panel);
    std::string error;
    if (update) {
      ASSERT_TRUE(sim::host::write_png(golden_path, shown, &error)) << error;
      continue;
    }
    sim::host::GreyPicture golden;
    ASSERT_TRUE(sim::host::read_png(golden_path, golden, &error)) << error << " (make it with UPDATE_GOLDEN=1)";
    ASSERT_EQ(golden.width, kLcdWidth);
    ASSERT_EQ(golden.height, kLcdHeight);
    int wrong = 0, x0 = kLcdWidth, y0 = kLcdHeight, x1 = -1, y1 = -1;
    for (int y = 0; y < kLcdHeight; ++y)
      for (int x = 0; x < kLcdWidth; ++x) {
        std::size_t i = static_cast<std::size_t>(y * kLcdWidth + x);
        if (golden.grey[i] == shown.grey[i]) continue;
        ++wrong;
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
    if (wrong == 0) continue;
    std::string actual = std::string(TEST_OUTPUT_DIR) + "/" + c.file + ".actual.png";
    sim::host::write_png(actual, shown);
    ADD_FAILURE() << wrong << " pixels differ from the golden picture " << golden_path << " within (" << x0 << ", "
                  << y0 << ")-(" << x1 << ", " << y1 << "), saved as " << actual;
  }
  if (update) GTEST_SKIP() << "golden pictures rewritten";
}

}  // namespace
