#pragma once
// Fixture for the audio drivers: a parked board (main has not run) after
// sys_init and leds_init, the generated clips preloaded, and the speaker
// captured from the start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/audio.h"
#include "parked_board.h"

namespace fwtest {

using namespace harness;

constexpr std::uint32_t kIisDma = 1, kIisPolling = 2;
constexpr std::uint32_t kVolMax = 0x3f, kVolMed = 0x20;

class AudioBoard : public ParkedBoard {
 public:
  void SetUp() override {
    ParkedBoard::SetUp();
    h.call("leds_init");
    preload_assets(h);
  }

  // The codec and the IIS as main brings them up, interrupts on at the core.
  void init(std::uint32_t mode, std::uint32_t volume = kVolMax) {
    h.call("uda1341ts_init");
    h.call("iis_init", {mode});
    h.call("uda1341ts_setvol", {volume});
    set_irq(true);
    speaker.clear();
  }
  bool running() { return h.board().iis.peek("IISCON") & 1; }
  // Runs until the interface stops; the virtual time it stopped at, to 10 us.
  Time wait_stopped(Time timeout) {
    EXPECT_TRUE(h.machine().run_until([&] { return !running(); }, timeout, us(10)))
        << "the transfer did not end within " << sim::to_seconds(timeout) << " s";
    return h.now();
  }
  Time timed(const std::string& fn, std::initializer_list<std::uint32_t> args, Time timeout = s(10)) {
    Time start = h.now();
    h.call(fn, args, timeout);
    return h.now() - start;
  }
  // A recognisable clip: frame i is (i, -i - 1) scaled.
  static std::vector<AudioFrame> ramp(int frames, int scale = 3) {
    std::vector<AudioFrame> f;
    for (int i = 0; i < frames; ++i)
      f.push_back({static_cast<std::int16_t>(i * scale % 30000), static_cast<std::int16_t>(-(i * scale % 30000) - 1)});
    return f;
  }
  // Frames with any sound in them.
  static std::vector<AudioFrame> audible(const std::vector<AudioFrame>& f) {
    std::vector<AudioFrame> out;
    for (const AudioFrame& x : f)
      if (x.left || x.right) out.push_back(x);
    return out;
  }

  SpeakerCapture speaker{h};
};

}  // namespace fwtest
