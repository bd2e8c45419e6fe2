// Skipping pure waits changes nothing a user or a test could see: each of
// the watch's scenarios, run with skipping on and with every instruction
// run, gives the same instruction count, the same console bytes at the same
// virtual times, the same pictures at the same times and the same sound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "host/script/runner.h"

namespace {

using namespace harness;

struct Trace {
  std::uint64_t instructions = 0;
  std::vector<std::pair<Time, std::uint8_t>> uart;
  std::vector<std::pair<Time, std::size_t>> pictures;  // time and hash of every new picture
  std::vector<std::pair<Time, sim::soc::AudioFrame>> sound;
};

std::size_t hash(const sim::board::LcdPanel::Image& im) {
  std::size_t h = 1469598103934665603ull;
  for (std::uint8_t v : im) h = (h ^ v) * 1099511628211ull;
  return h;
}

Trace run(const std::string& script, bool skip) {
  sim::Machine::Options o;
  o.board.skip_waits = skip;
  Harness h(o);
  sim::Engine& e = h.engine();
  Trace t;
  e.on_uart([&](std::uint8_t b, bool) { t.uart.push_back({e.now(), b}); });
  e.on_frame([&] { t.pictures.push_back({e.now(), hash(e.board().lcd_panel.image())}); });
  e.on_audio([&](sim::soc::AudioFrame f, double) { t.sound.push_back({e.board().codec.frame_time(), f}); });
  // A voice for the recorder: a ramp from the microphone.
  int n = 0;
  e.board().codec.set_microphone([&n] {
    ++n;
    return sim::soc::AudioFrame{static_cast<std::int16_t>(n % 20000), static_cast<std::int16_t>(-(n % 20000))};
  });
  sim::host::ScriptRunner r(e, sim::host::parse_script(script, "scenario"),
                            [](const std::string& line) { ADD_FAILURE() << line; });
  while (!r.quit() && !r.finished() && !e.machine().stopped()) r.advance(e.now() + 100 * sim::kMillisecond);
  EXPECT_EQ(r.failures(), 0);
  EXPECT_FALSE(e.machine().stopped()) << e.machine().stop_reason();
  t.instructions = e.board().cpu.instructions();
  EXPECT_EQ(skip, e.board().cpu.skipped() > 0);
  return t;
}

struct Scenario {
  const char* name;
  const char* script;
  bool sounds = false;  // the speaker plays in it
};

// Main screen buttons: "Ajustes" (230,50), "C" (72,180), "cA" (160,180), "G" (252,180).
// Keypad: digits 0 and 5 are 14 and 6, OK 15, leave 0.
const Scenario kScenarios[] = {
    {"BootAndConsole", "0s wait-text 19 32 2 \"12:00:0\" 20s\n+1s uart \"1\"\n+1s uart \"5\"\n+3s quit\n"},
    {"Settings", "0s wait-text 19 32 2 \"12:00:0\" 20s\n+0s touch 230 50\n+1s touch 200 135\n+1s key 1\n"
                 "+400ms key 15\n+1s touch 50 40\n+2s quit\n"},
    {"Stopwatch", "0s wait-text 19 32 2 \"12:00:0\" 20s\n+0s touch 72 180\n+1s touch 160 195\n+3s touch 120 195\n"
                  "+1s touch 195 195\n+1s touch 50 35\n+2s quit\n"},
    {"Countdown", "0s wait-text 19 32 2 \"12:00:0\" 20s\n+0s touch 160 180\n+0s wait-text 40 90 2 \"Hora:\" 8s\n"
                  "+300ms key 15\n+400ms key 15\n+400ms key 6\n+400ms key 15\n+8s quit\n",
     true},
    {"Recorder", "0s wait-text 19 32 2 \"12:00:0\" 20s\n+0s touch 252 180\n+0s wait-text 220 190 2 \"15s\" 3s\n"
                 "+100ms button left\n+7s button left\n+400ms button left\n+4s key 0\n+2s quit\n",
     true},
};

class Equivalence : public ::testing::TestWithParam<Scenario> {};

TEST_P(Equivalence, SkippingWaitsChangesNothingThatShows) {
  Trace ran = run(GetParam().script, false);
  Trace skipped = run(GetParam().script, true);
  EXPECT_EQ(skipped.instructions, ran.instructions);
  EXPECT_EQ(skipped.uart, ran.uart);
  EXPECT_EQ(skipped.pictures, ran.pictures);
  EXPECT_TRUE(skipped.sound == ran.sound) << skipped.sound.size() << " frames against " << ran.sound.size();
  EXPECT_FALSE(ran.pictures.empty());
  bool played = false;
  for (const auto& [at, f] : ran.sound) played = played || f.left != 0 || f.right != 0;
  EXPECT_EQ(played, GetParam().sounds) << "the scenario does what it means to";
}

INSTANTIATE_TEST_SUITE_P(Scenarios, Equivalence, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
