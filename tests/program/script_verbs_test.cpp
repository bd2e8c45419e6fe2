// Script actions of what a person sees and does besides the console: the
// LEDs, the 7-segment digit, a moving touch, typed text with gaps, the panel
// against a reference picture, a settled picture, and the log of matches.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "common/files.h"
#include "harness.h"
#include "host/media/png.h"
#include "host/script/script.h"

namespace {

using harness::Harness;
using harness::ms;
using harness::s;
using sim::Time;
using sim::host::parse_script;
using sim::host::ScriptError;
using sim::host::ScriptRunner;

std::string scratch(const std::string& name) { return testfiles::scratch(TEST_OUTPUT_DIR, "verbs_" + name); }

// A script on a board, run until it quits or `limit`.
struct Scripted {
  Harness h;
  std::vector<std::string> log, matches;
  std::unique_ptr<ScriptRunner> run;
  void start(const std::string& text) {
    run = std::make_unique<ScriptRunner>(h.engine(), parse_script(text, "t"),
                                         [this](const std::string& m) { log.push_back(m); });
    run->set_match_log([this](const std::string& m) { matches.push_back(m); });
  }
  void go(Time limit, Time slice = ms(10)) {
    while (!run->quit() && h.now() < limit) run->advance(h.now() + slice);
  }
  std::string logged() const {
    std::string all;
    for (const auto& l : log) all += l + "\n";
    return all;
  }
};

// The time a match line gives, in seconds.
double matched_at(const std::string& line) {
  std::size_t at = line.rfind(" matched at ");
  return at == std::string::npos ? -1 : std::stod(line.substr(at + 12));
}

TEST(ScriptLeds, WaitsMatchWhenTheHeartbeatTogglesTheLeftLedAndTellTheTime) {
  Scripted sc;
  std::vector<Time> changes;
  sc.h.board().leds.on_change([&](sim::board::Leds::Led l, bool) {
    if (l == sim::board::Leds::Led::kLeft) changes.push_back(sc.h.now());
  });
  sc.start("0s expect-led right on\n"
           "0s wait-led left on 20s\n"
           "+0s expect-led left on\n"
           "0s wait-led left off 3s\n"
           "+0s expect-led left off\n"
           "+1ms quit\n");
  sc.go(s(30));
  ASSERT_TRUE(sc.run->quit());
  EXPECT_EQ(sc.run->failures(), 1) << sc.logged();
  ASSERT_EQ(sc.log.size(), 1u);
  EXPECT_NE(sc.log[0].find("t:1: expect-led: the right LED is not on"), std::string::npos) << sc.log[0];
  ASSERT_EQ(sc.matches.size(), 2u);
  ASSERT_GE(changes.size(), 2u);
  EXPECT_NE(sc.matches[0].find("script: t:2: wait-led left on matched at "), std::string::npos) << sc.matches[0];
  // Each match is seen within a few instructions of the change that made it.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    double t = matched_at(sc.matches[static_cast<std::size_t>(i)]), change = sim::to_seconds(changes[static_cast<std::size_t>(i)]);
    EXPECT_GE(t, change - 1e-9);
    EXPECT_LT(t, change + 20e-6);
  }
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
  sc.start("0s wait-segs \"3\" 1s\n+0s expect-segs \"abcdg\"\n+1ms quit\n");
  sc.go(s(2));
  EXPECT_EQ(sc.run->failures(), 0) << sc.logged();
  ASSERT_EQ(sc.matches.size(), 1u);
  EXPECT_NEAR(matched_at(sc.matches[0]), 0.3, 20e-6);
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

}  // namespace
