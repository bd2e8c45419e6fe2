#pragma once
// The engine's side of the web page, run on the engine thread between
// slices: the page's inputs onto the board models, the board's state, panel,
// console output and speaker into the hub.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "host/web/hub.h"

namespace sim::host::web {

class BoardLink {
 public:
  // A release that comes sooner than this after its press is held until then:
  // a click can reach the engine as a press and a release in one drain, and
  // the firmware's debounced reads need the key down for a while.
  static constexpr Time kMinHold = 100 * kMillisecond;
  // Console bytes handed to the UART at once; more wait in the hub until the
  // UART has sent them, so its host queue stays short.
  static constexpr std::size_t kUartBatch = 64;

  // Taps the console and the speaker of whatever board the engine runs.
  BoardLink(WebHub& hub, Engine& engine);

  // Applies what the page posted since the last call.
  void apply_inputs();
  // Publishes the state, a changed panel, and the buffered output.
  void publish();

 private:
  void apply(const TouchInput& t);
  void apply(const KeyInput& k);
  void apply(const ButtonInput& b);
  void uart_output(std::uint8_t byte);
  void forget_inputs();
  Board& board() { return engine_.board(); }
  // How much longer a press made at `since` must stay down; 0 when it may go.
  Time remaining(Time since) const;

  WebHub& hub_;
  Engine& engine_;
  std::vector<Input> inputs_;
  std::string uart_in_, uart_out_;
  std::vector<soc::AudioFrame> audio_;
  double audio_hz_ = 0;

  bool panel_lit_ = false;
  std::uint64_t panel_frames_ = 0;
  bool published_any_ = false;
  board::LcdPanel::Image shown_{};

  static constexpr Time kUp = kNever;  // not pressed from the page
  Time touch_since_ = kUp;
  std::array<Time, board::Keypad::kKeys> key_since_;
  std::array<Time, 2> button_since_;
};

}  // namespace sim::host::web
