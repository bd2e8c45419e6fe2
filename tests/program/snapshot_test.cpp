// A board restored from a snapshot does what the board it was taken from
// went on to do: the same instruction count, console bytes at the same
// virtual times, the same pictures at the same times, the same sound. Each
// of the watch's scenarios is cut in two; the second half runs on the board
// that ran the first, on a fresh board the snapshot is loaded into, and on
// one that ran something else before; every board's whole state ends alike.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"
#include "machine/snapshot.h"
#include "seen.h"

namespace {

using namespace harness;

using seen::hash;
using seen::listen;
using seen::play;

struct Trace : seen::Seen {
  std::uint64_t instructions = 0;
  Time end = 0;
  std::size_t picture = 0;
  std::vector<std::uint8_t> state;  // the whole board at the end
};

// A voice for the recorder that follows virtual time, as a microphone file does.
void plug_microphone(sim::Engine& e) {
  sim::board::Uda1341ts& codec = e.board().codec;
  codec.set_microphone([&codec] {
    auto n = static_cast<std::int64_t>(codec.frame_time() / (32 * sim::kMicrosecond));
    return sim::soc::AudioFrame{static_cast<std::int16_t>(n % 20000), static_cast<std::int16_t>(-(n % 20000))};
  });
}

void finish(sim::Engine& e, Trace& t) {
  t.state = e.machine().save_state();
  t.instructions = e.board().cpu.instructions();
  t.end = e.now();
  t.picture = hash(e.board().lcd_panel.image());
}

struct Scenario {
  const char* name;
  const char* before;  // up to the snapshot
  Time then;           // run on for so long after it
  const char* after;   // from the snapshot on, times relative to it
};

// The scenarios of the skipping equivalence test, each cut where something is under way.
const Scenario kScenarios[] = {
    {"BootAndConsole", "0s wait-text 19 32 2 \"12:00:0\" 20s\n+1s uart \"1\"\n", ms(10), "+1s uart \"5\"\n+3s quit\n"},
    {"Settings", "0s wait-text 19 32 2 \"12:00:0\" 20s\n+0s touch 230 50\n+1s touch 200 135\n", ms(300),
     "+1s key 1\n+400ms key 15\n+1s touch 50 40\n+2s quit\n"},
    // The stopwatch counting when the snapshot is taken.
    {"Stopwatch", "0s wait-text 19 32 2 \"12:00:0\" 20s\n+0s touch 72 180\n+1s touch 160 195\n", ms(1500),
     "+1500ms touch 120 195\n+1s touch 195 195\n+1s touch 50 35\n+2s quit\n"},
    {"Countdown",
     "0s wait-text 19 32 2 \"12:00:0\" 20s\n+0s touch 160 180\n+0s wait-text 40 90 2 \"Hora:\" 8s\n"
     "+300ms key 15\n+400ms key 15\n", ms(50),
     "+400ms key 6\n+400ms key 15\n+8s quit\n"},
    // The recorder recording, the key held and the microphone sampled, when the snapshot is taken.
    {"Recorder",
     "0s wait-text 19 32 2 \"12:00:0\" 20s\n+0s touch 252 180\n+0s wait-text 220 190 2 \"15s\" 3s\n"
     "+100ms button left\n", s(3),
     "+4s button left\n+400ms button left\n+4s key 0\n+2s quit\n"},
};

class Snapshot : public ::testing::TestWithParam<Scenario> {};

TEST_P(Snapshot, RestoredBoardGoesOnAsTheOneItWasTakenFrom) {
  std::vector<std::uint8_t> state;
  Trace straight;
  {
    Harness h;
    sim::Engine& e = h.engine();
    plug_microphone(e);
    play(e, GetParam().before);
    h.run_for(GetParam().then);
    state = h.machine().save_state();
    listen(e, straight);
    play(e, GetParam().after);
    finish(e, straight);
  }
  // Into a fresh board, and into one with a past of its own.
  for (Time past : {Time{0}, s(3)}) {
    SCOPED_TRACE(past ? "into a board that ran 3 s" : "into a fresh board");
    Trace restored;
    Harness h;
    sim::Engine& e = h.engine();
    plug_microphone(e);
    if (past) h.run_for(past);
    h.machine().load_state(state);
    EXPECT_EQ(h.machine().save_state(), state) << "the state read back is the state written";
    listen(e, restored);
    play(e, GetParam().after);
    finish(e, restored);
    EXPECT_EQ(restored.instructions, straight.instructions);
    EXPECT_EQ(restored.end, straight.end);
    EXPECT_EQ(restored.picture, straight.picture);
    EXPECT_EQ(restored.uart, straight.uart);
    EXPECT_EQ(restored.pictures, straight.pictures);
    EXPECT_TRUE(restored.sound == straight.sound) << restored.sound.size() << " frames against " << straight.sound.size();
    // Every part of every model ends alike: a part the snapshot missed would differ by now.
    EXPECT_TRUE(restored.state == straight.state) << "the boards' states differ at the end";
  }
  EXPECT_FALSE(straight.pictures.empty());
}

INSTANTIATE_TEST_SUITE_P(Scenarios, Snapshot, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
