// Script actions of what a person sees and does besides the console: the
// LEDs, the 7-segment digit, a moving touch, typed text with gaps, the
// console's text, the panel against a reference picture, a changed and a
// settled picture, and the log of matches.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "common/files.h"
#include "host/media/png.h"
#include "scripted.h"

namespace {

using namespace scripted;

std::string scratch(const std::string& name) { return testfiles::scratch(TEST_OUTPUT_DIR, "verbs_" + name); }

// The time a match line gives, in seconds.
double matched_at(const std::string& line) {
  std::size_t at = line.rfind(" matched at ");
  return at == std::string::npos ? -1 : std::stod(line.substr(at + 12));
}

TEST(ScriptLeds, WaitsMatchWhenTheHeartbeatTogglesTheLeftLedAndTellTheTime) {
  Scripted sc;
  std::vector<std::pair<Time, bool>> changes;
  sc.h.board().leds.on_change([&](sim::board::Leds::Led l, bool lit) {
    if (l == sim::board::Leds::Led::kLeft) changes.push_back({sc.h.now(), lit});
  });
  sc.start("0s expect-led right on\n"
           "0s wait-led left on 20s\n"
           "+0s expect-led left on\n"
           "+0s wait-led left off 3s for 0s\n"
           "+0s expect-led left off\n"
           "+1ms quit\n");
  sc.go(s(30));
  ASSERT_TRUE(sc.run->quit());
  EXPECT_EQ(sc.run->failures(), 1) << sc.logged();
  ASSERT_EQ(sc.log.size(), 1u);
  EXPECT_NE(sc.log[0].find("script: t:1: expect-led right on failed at 0.000000000s: the right LED is off"),
            std::string::npos)
      << sc.log[0];
  ASSERT_EQ(sc.matches.size(), 2u);
  EXPECT_NE(sc.matches[0].find("script: t:2: wait-led left on matched at "), std::string::npos) << sc.matches[0];
  // The codec's start-up flashes the LED for 82 us at a time: no beat. Each
  // match is seen a held millisecond after the change that made it (or at
  // once, for 0s), within a few instructions.
  std::vector<Time> lasting;  // the first lighting that lasts, and the darkening after it
  for (std::size_t i = 0; i < changes.size() && lasting.size() < 2; ++i) {
    bool lasts = i + 1 == changes.size() || changes[i + 1].first - changes[i].first > ms(1);
    if (changes[i].second == lasting.empty() && lasts) lasting.push_back(changes[i].first);
  }
  ASSERT_EQ(lasting.size(), 2u);
  const double held[] = {1e-3, 0};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    double t = matched_at(sc.matches[static_cast<std::size_t>(i)]);
    double change = sim::to_seconds(lasting[static_cast<std::size_t>(i)]) + held[i];
    EXPECT_GE(t, change - 1e-9);
    EXPECT_LT(t, change + 20e-6);
  }
  EXPECT_GT(matched_at(sc.matches[0]), 5.0) << "the first beat, seconds after the flashes";
}

TEST(ScriptSegs, CharactersAndSegmentStringsMatchTheLatch) {
  struct Case {
    std::uint8_t latch;  // active low: a=7 b=6 c=5 point=4 d=3 e=2 g=1 f=0
    const char* text;
    bool shows;
  } cases[] = {
      {0x15, "3", true},  {0x15, "abcdg", true}, {0x15, "gdcba", true}, {0x05, "3", false},
      {0x05, "3.", true}, {0xff, "", true},      {0x15, "8", false},    {0xfd, "-", true},
      {0xfd, "g", true},  {0x05, "abcdg", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Scripted sc;
    sc.h.board().segs.write(0, c.latch, 1);
    sc.start(std::string("0s expect-segs \"") + c.text + "\"\n+1ms quit\n");
    sc.go(ms(10));
    EXPECT_EQ(sc.run->failures(), c.shows ? 0 : 1) << sc.logged();
  }
  for (const char* bad : {"x", "aa", "H", "3a"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(parse_script(std::string("0s wait-segs \"") + bad + "\"\n", "t"), ScriptError);
  }
}

TEST(ScriptSegs, WaitMatchesWhenTheLatchIsWritten) {
  Scripted sc;
  sim::Event write(sc.h.board().sched, [&] { sc.h.board().segs.write(0, 0x15, 1); });
  write.schedule_at(ms(300));
  sc.start("0s wait-segs \"3\" 1s for 0s\n+0s expect-segs \"abcdg\"\n+0s wait-segs \"3\" 1s for 200ms\n+1ms quit\n");
  sc.go(s(2));
  EXPECT_EQ(sc.run->failures(), 0) << sc.logged();
  ASSERT_EQ(sc.matches.size(), 2u);
  EXPECT_NEAR(matched_at(sc.matches[0]), 0.3, 20e-6);
  EXPECT_NEAR(matched_at(sc.matches[1]), 0.5, 20e-6) << "held for 200 ms from the write";
}

TEST(ScriptInput, SwipeMovesThePenAlongTheLineAndLiftsItAtTheEnd) {
  Scripted sc;
  sc.start("100ms swipe 40 200 280 200 400ms\n+1s quit\n");
  const auto& ts = sc.h.board().touchscreen;
  std::vector<int> xs;
  Time lifted = 0;
  while (!sc.run->quit() && sc.h.now() < s(2)) {
    sc.run->advance(sc.h.now() + ms(5));
    if (ts.touched()) xs.push_back(ts.contact_x());
    else if (!xs.empty() && !lifted) lifted = sc.h.now();
  }
  ASSERT_GE(xs.size(), 40u);
  EXPECT_EQ(xs.front(), 40);
  EXPECT_EQ(xs.back(), 280);
  for (std::size_t i = 1; i < xs.size(); ++i) EXPECT_GE(xs[i], xs[i - 1]);
  EXPECT_EQ(ts.contact_y(), 200);
  EXPECT_GE(lifted, ms(500));
  EXPECT_LE(lifted, ms(506));
}

TEST(ScriptSerial, UartWithAGapSendsOneCharacterEachGap) {
  Scripted sc;
  std::vector<std::pair<Time, std::uint8_t>> frames;
  sc.h.board().uart0.on_rxd([&](const sim::soc::Uart::LineFrame& f) { frames.push_back({sc.h.now(), f.byte}); });
  sc.start("1s uart \"123\" 50ms\n+200ms uart \"ab\"\n+500ms quit\n");
  sc.go(s(3));
  ASSERT_EQ(frames.size(), 5u);
  const Time start[] = {s(1), s(1) + ms(50), s(1) + ms(100)};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(frames[static_cast<std::size_t>(i)].second, '1' + i);
    EXPECT_GE(frames[static_cast<std::size_t>(i)].first, start[i]);
    EXPECT_LT(frames[static_cast<std::size_t>(i)].first, start[i] + sim::kMillisecond / 50);
  }
  // Without a gap, back to back at the line rate: the second frame starts as the first ends.
  EXPECT_EQ(frames[4].first - frames[3].first, sim::soc::Uart::kTerminalFrame);
}

TEST(ScriptScreen, ExpectScreenPassesOnItsOwnPictureAndWritesActualAndDiffWhenNot) {
  std::string ref = scratch("reference.png");
  std::filesystem::remove(scratch("reference.actual.png"));
  std::filesystem::remove(scratch("reference.diff.png"));
  {
    Scripted sc;
    sc.start("0s wait-text 19 32 2 \"12:00:0\" 30s\n+0s wait-settled\n+0s screenshot " + ref +
             "\n+0s expect-screen " + ref + "\n+1ms quit\n");
    sc.go(s(40));
    ASSERT_EQ(sc.run->failures(), 0) << sc.logged();
  }
  // Three pixels changed in the reference.
  sim::host::GreyPicture pic;
  ASSERT_TRUE(sim::host::read_png(ref, pic));
  for (int i = 0; i < 3; ++i) pic.grey[static_cast<std::size_t>(1000 + i)] ^= 0xff;
  ASSERT_TRUE(sim::host::write_png(ref, pic));
  struct Case {
    const char* tolerance;
    int failures;
  } cases[] = {{"", 1}, {"2", 1}, {"3", 0}, {"1%", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tolerance);
    Scripted sc;
    // The same picture as the first run made: the board and its inputs are the same.
    sc.start("0s wait-text 19 32 2 \"12:00:0\" 30s\n+0s wait-settled\n+0s expect-screen " + ref + " " +
             c.tolerance + "\n+1ms quit\n");
    sc.go(s(40));
    EXPECT_EQ(sc.run->failures(), c.failures) << sc.logged();
    if (c.failures) {
      EXPECT_NE(sc.logged().find("3 pixels differ"), std::string::npos) << sc.logged();
    }
  }
  EXPECT_TRUE(std::filesystem::exists(scratch("reference.actual.png")));
  sim::host::GreyPicture diff;
  ASSERT_TRUE(sim::host::read_png(scratch("reference.diff.png"), diff));
  int black = 0;
  for (std::uint8_t g : diff.grey) black += g == 0;
  EXPECT_EQ(black, 3);
  EXPECT_THROW(parse_script("0s expect-screen x.png lots\n", "t"), ScriptError);
}

// The match comes at a frame whose region is the same as the frame before.
TEST(ScriptScreen, WaitSettledMatchesAtAFrameLikeTheOneBefore) {
  Scripted sc;
  const auto& panel = sc.h.board().lcd_panel;
  std::vector<std::uint64_t> frames;
  std::vector<sim::board::LcdPanel::Image> shown;
  auto note = [&] {
    frames.push_back(panel.frames());
    shown.push_back(panel.image());
  };
  // Every scanned frame: a new picture, or the last one again.
  sc.h.board().lcd.video().on_frame([&](const sim::soc::VideoSignal::Frame*) { note(); });
  sc.h.board().lcd.video().on_repeat(note);
  // Right after the touch that opens the stopwatch, while it is drawn.
  sc.start("0s wait-text 19 32 2 \"12:00:0\" 30s\n+500ms touch 72 180\n+100ms wait-settled 0 0 320 240 2s\n"
           "+0s quit\n");
  sc.go(s(40));
  EXPECT_EQ(sc.run->failures(), 0) << sc.logged();
  ASSERT_EQ(sc.matches.size(), 2u);
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(frames.back(), panel.frames());
  EXPECT_TRUE(shown[shown.size() - 1] == shown[shown.size() - 2]);
}

// A frame that changes the region, after the line began: the firmware's
// answer to a touch, not the picture it had already.
TEST(ScriptScreen, WaitChangeMatchesAtTheFirstFrameThatChangesTheRegion) {
  Scripted sc;
  const auto& panel = sc.h.board().lcd_panel;
  std::vector<std::pair<Time, sim::board::LcdPanel::Image>> shown;
  sc.h.engine().on_frame([&] { shown.push_back({sc.h.now(), panel.image()}); });
  // The "Ajustes" box, which the stopwatch clears.
  sc.start("0s wait-text 19 32 2 \"12:00:0\" 30s\n+0s wait-settled\n+0s touch 72 180\n"
           "+0s wait-change 170 30 130 40 2s\n+0s wait-settled 2s\n+0s quit\n");
  sc.go(s(40));
  EXPECT_EQ(sc.run->failures(), 0) << sc.logged();
  ASSERT_EQ(sc.matches.size(), 4u);
  double changed = matched_at(sc.matches[2]), touched = matched_at(sc.matches[1]);
  EXPECT_GT(changed - touched, 0.15) << "the firmware answers the release, after the 150 ms hold";
  // The match is at the first new picture whose box differs from the one at the touch.
  auto box = [](const sim::board::LcdPanel::Image& im) {
    std::vector<std::uint8_t> v;
    for (int y = 30; y < 70; ++y)
      for (int x = 170; x < 300; ++x) v.push_back(im[static_cast<std::size_t>(y * 320 + x)]);
    return v;
  };
  const sim::board::LcdPanel::Image* before = nullptr;
  double first = 0;
  for (const auto& [t, im] : shown) {
    if (sim::to_seconds(t) <= touched) before = &im;
    else if (before && !first && box(im) != box(*before)) first = sim::to_seconds(t);
  }
  EXPECT_GE(changed, first - 1e-9);
  EXPECT_LT(changed, first + 20e-6);
  EXPECT_THROW(parse_script("0s wait-change 0 0 320\n", "t"), ScriptError);
}

// Console checks: text or a regular expression within a line, present or
// absent, each failure with the line, its text and the virtual time.
TEST(ScriptSerial, ExpectAndWaitTakeTextOrARegularExpressionPerLine) {
  struct Case {
    const char* line;
    bool fails;
  } cases[] = {
      {"+0s expect-uart \"Pasos por minuto: 60\"", false},
      {"+0s expect-uart -re \"Pasos por minuto: +6[0-9]$\"", false},
      {"+0s expect-uart -re \"^ *- Pasos por minuto: +0/10-200$\"", false},
      {"+0s expect-uart -re \"minuto: 6.\\n\"", true},  // a line holds no line end
      {"+0s expect-uart -re \"Latidos.*Incrementar\"", true},  // nor the next line
      {"+0s expect-no-uart \"ERROR\"", false},
      {"+0s expect-no-uart -re \"Latidos por minuto: [0-9]+ /\"", true},
      {"+0s expect-uart \"-re\"", true},  // quoted, it is the text
      {"+0s wait-uart -re \"Latidos por minuto: 6[0-9] /\" 1s", false},
      {"+0s wait-uart -re \"Latidos por minuto: 7[0-9] /\" 1s", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Scripted sc;
    sc.start("0s wait-uart \"Pasos por minuto: 60\" 20s\n" + std::string(c.line) + "\n+1ms quit\n");
    sc.go(s(30));
    EXPECT_EQ(sc.run->failures(), c.fails ? 1 : 0) << sc.logged();
    if (c.fails) {
      ASSERT_EQ(sc.log.size(), 1u);
      std::string want = std::string("script: t:2: ") + (c.line + 4) + " failed at ";
      EXPECT_EQ(sc.log[0].rfind(want, 0), 0u) << sc.log[0];
      EXPECT_TRUE(std::regex_search(sc.log[0], std::regex(" failed at [0-9]+\\.[0-9]{9}s: "))) << sc.log[0];
    }
  }
  for (const char* bad : {"0s wait-uart -re \"(\"\n", "0s expect-uart -re\n", "0s expect-uart -re -re \"a\"\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(parse_script(bad, "t"), ScriptError);
  }
}

// A swipe or a paced text makes each point or byte when it falls due: a
// swipe of months costs nothing up front, and text that would overflow the
// terminal's queue is refused when the script is read.
TEST(ScriptInput, LongSwipesAndPacedTextAreMadeAsTheyFallDue) {
  Scripted sc;
  sc.start("0s swipe 0 0 319 239 9999999s\n");
  sc.go(ms(300));
  const auto& ts = sc.h.board().touchscreen;
  EXPECT_TRUE(ts.touched());
  EXPECT_EQ(ts.contact_x(), 0) << "a point a day";
  EXPECT_FALSE(sc.run->finished());
  struct Case {
    std::string line;
    const char* says;  // nullptr: taken
  } cases[] = {
      {"0s uart \"" + std::string(65537, 'a') + "\"", "65537 bytes pile up past the terminal's queue"},
      {"0s uart \"" + std::string(100000, 'a') + "\" 1us", "at this gap pile up"},
      {"0s uart \"" + std::string(100000, 'a') + "\" 87us", nullptr},
      {"0s uart \"" + std::string(65536, 'a') + "\"", nullptr},
      {"0s uart \"ab\" 9999999s", nullptr},
      {"0s uart \"abc\" 9999999s", "longer than the longest run"},
      {"0s wait-text 0 0 2 \"" + std::string(21, 'x') + "\"", "the text leaves the panel: 20 cells"},
      {"0s wait-text 0 230 1 \"x\"", "the text leaves the panel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 40));
    if (!c.says) {
      EXPECT_NO_THROW(parse_script(c.line + "\n", "t"));
      continue;
    }
    try {
      parse_script(c.line + "\n", "t");
      ADD_FAILURE() << "taken";
    } catch (const ScriptError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

}  // namespace
