// Skipping pure waits changes nothing a user or a test could see: each of
// the watch's scenarios, run with skipping on and with every instruction
// run, gives the same instruction count, the same console bytes at the same
// virtual times, the same pictures at the same times and the same sound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "seen.h"

namespace {

using namespace harness;

struct Trace : seen::Seen {
  std::uint64_t instructions = 0;
};

Trace run(const std::string& script, bool skip) {
  sim::Machine::Options o;
  o.board.skip_waits = skip;
  Harness h(o);
  sim::Engine& e = h.engine();
  Trace t;
  seen::listen(e, t);
  // A voice for the recorder: a ramp from the microphone.
  int n = 0;
  e.board().codec.set_microphone([&n] {
    ++n;
    return sim::soc::AudioFrame{static_cast<std::int16_t>(n % 20000), static_cast<std::int16_t>(-(n % 20000))};
  });
  seen::play(e, script);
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
