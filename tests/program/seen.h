#pragma once
// What a user or a test sees of a run on the board, each at its virtual time:
// the console's bytes, every new picture and the sound; and a script played
// on the board until it quits or ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "host/script/runner.h"

namespace seen {

using harness::Time;

struct Seen {
  std::vector<std::pair<Time, std::uint8_t>> uart;
  std::vector<std::pair<Time, std::size_t>> pictures;  // time and hash of every new picture
  std::vector<std::pair<Time, sim::soc::AudioFrame>> sound;
};

inline std::size_t hash(const sim::board::LcdPanel::Image& im) {
  std::size_t h = 1469598103934665603ull;
  for (std::uint8_t v : im) h = (h ^ v) * 1099511628211ull;
  return h;
}

inline void listen(sim::Engine& e, Seen& t) {
  e.on_uart([&](std::uint8_t b, bool) { t.uart.push_back({e.now(), b}); });
  e.on_frame([&] { t.pictures.push_back({e.now(), hash(e.board().lcd_panel.image())}); });
  e.on_audio([&](sim::soc::AudioFrame f, double) { t.sound.push_back({e.board().codec.frame_time(), f}); });
}

// Every failure of the script is the test's; the board must not stop.
inline void play(sim::Engine& e, const std::string& script) {
  sim::host::ScriptRunner r(e, sim::host::parse_script(script, "scenario"),
                            [](const std::string& line) { ADD_FAILURE() << line; });
  while (!r.quit() && !r.finished() && !e.machine().stopped()) r.advance(e.now() + harness::ms(100));
  EXPECT_EQ(r.failures(), 0);
  EXPECT_FALSE(e.machine().stopped()) << e.machine().stop_reason();
}

}  // namespace seen
