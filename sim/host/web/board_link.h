#pragma once
// The engine's side of the web page, run on the engine thread between
// slices: the page's inputs and microphone onto the board models, its run
// controls onto the engine, and the board's state, panel, console log and
// speaker into the hub. It also records the panel for the page's record
// button.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "host/media/gif_recorder.h"
#include "host/screen/panel_view.h"
#include "host/web/hub.h"

namespace sim::host::web {

class BoardLink {
 public:
  // A release that comes sooner than this after its press is held until then:
  // a click can reach the engine as a press and a release in one drain, and
  // the firmware's debounced reads need the key down for a while.
  static constexpr Time kMinHold = 100 * kMillisecond;
  // A recording for the page is kept in memory; it ends by itself at this size.
  static constexpr std::size_t kMaxRecordBytes = 64 * 1024 * 1024;
  // The speaker plays (the board records) while frames come this often.
  static constexpr Time kSoundHold = 100 * kMillisecond;

  // Taps the console and the speaker of whatever board the engine runs, and
  // takes the hub's run controls until destroyed.
  BoardLink(WebHub& hub, Engine& engine);
  ~BoardLink();
  BoardLink(const BoardLink&) = delete;
  BoardLink& operator=(const BoardLink&) = delete;

  // Applies what the page posted since the last call.
  void apply_inputs();
  // Publishes the state, a changed panel, and the buffered output.
  void publish();

 private:
  void apply(const TouchInput& t);
  void apply(const KeyInput& k);
  void apply(const ButtonInput& b);
  void control(const Control& c);  // any thread
  void record_start();
  void record_stop(const std::string& note);
  void publish_console(const ConsoleLog& log);
  void plug_microphone();
  void forget_board();
  std::string screen(const board::LcdPanel::Image& image);
  // Whether frames came within kSoundHold, from a count of them.
  bool sounding(std::uint64_t frames, std::uint64_t& seen, Time& at);
  Board& board() { return engine_.board(); }
  // How much longer a press made at `since` must stay down; 0 when it may go.
  Time remaining(Time since) const;
  void pressed(Time& since, bool already_down);
  void released(Time& since, bool still_down, const std::function<void(Time)>& hold,
                const std::function<void()>& release);

  WebHub& hub_;
  Engine& engine_;
  // What the engine's subscriptions and posted jobs reach this through: they
  // outlive it, and find nullptr once it is gone.
  std::shared_ptr<BoardLink*> self_;
  std::vector<Input> inputs_;
  std::string uart_in_;
  std::uint64_t console_seen_ = 0;
  std::uint64_t console_from_ = 0;  // where the present board's console begins in the hub  // the board's console log up to here is in the hub
  Ring<soc::AudioFrame> audio_{WebHub::kAudioKept};  // until the next publish
  double audio_hz_ = 0;
  std::vector<std::int16_t> mic_in_;
  Ring<std::int16_t> mic_{WebHub::kMicKept};  // for the codec, one a frame
  bool mic_plugged_ = false;
  std::uint64_t mic_frames_ = 0;
  std::uint64_t inputs_applied_ = 0;
  double input_applied_ms_ = 0;

  PanelRecorder recorder_;
  std::string record_note_;
  PanelView panel_view_;  // the page shows the panel all along

  bool panel_lit_ = false;
  std::uint64_t panel_frames_ = 0;
  bool published_any_ = false;
  double frame_time_ = 0;
  board::LcdPanel::Image shown_{};
  std::string screen_;
  // The firmware's font, for telling the screens apart; looked up once a board.
  const std::uint8_t* font_ = nullptr;
  bool font_looked_up_ = false;

  std::uint64_t speaker_frames_ = 0, speaker_seen_ = 0, mic_seen_ = 0;
  Time speaker_at_ = kNever, mic_at_ = kNever;

  static constexpr Time kUp = kNever;  // not pressed from the page
  Time touch_since_ = kUp;
  std::array<Time, board::Keypad::kKeys> key_since_;
  std::array<Time, 2> button_since_;
};

}  // namespace sim::host::web
