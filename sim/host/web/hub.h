#pragma once
// What the engine and the web server share. The engine publishes snapshots
// and drains inputs between slices; server threads only read the snapshots,
// wait for news, post inputs and pass run controls on to whoever installed a
// control sink. Everything a client can make grow is bounded: a full input
// queue refuses, the output rings and the microphone drop their oldest.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "board/lcd_panel.h"
#include "core/ring.h"
#include "soc/iis.h"

namespace sim::host::web {

struct StateSnapshot {
  double time = 0;     // virtual seconds
  double speed = 1;    // virtual per wall time asked for; 0: as fast as possible
  double reached = 0;  // virtual per wall time over the last half second of running
  std::uint64_t instructions = 0;
  std::string run = "running";  // running, paused or stopped
  bool stopped = false;
  std::string stop_reason;
  std::uint32_t stop_pc = 0;
  std::string fatal;  // the firmware's fatal-trap message, once UART0 printed one
  std::uint64_t generation = 1;  // boards booted: a restart adds one
  bool led_left = false, led_right = false;
  std::uint8_t latch = 0xff;  // 7-segment latch, active low
  std::string segments;       // lit ones, "a".."g" then "."
  std::optional<char> digit;
  bool lit = false;  // the panel gets a video signal
  std::string screen;  // which of the watch's screens the panel shows (host/web/screens.h)
  bool speaker = false;     // the speaker plays
  bool microphone = false;  // the board records from its microphone
  // The page's inputs: how many reached the board, and the wall time (ms
  // since the epoch) when the last of them did.
  std::uint64_t inputs_applied = 0;
  double input_applied_ms = 0;
  std::uint64_t mic_frames = 0;  // microphone frames the board took from the page
  bool recording = false;
  double recorded = 0;            // seconds in the recording going on
  std::size_t record_bytes = 0;   // its size so far
  std::string record_note;        // why the last recording ended early or failed
  // The hub's counts at the moment of the snapshot, filled in when it is
  // published: the last frame, the console and speaker ends, the recordings made.
  std::uint64_t frame = 0, uart_next = 0, audio_next = 0, record_ready = 0;
  // Where the present board's console output begins among the hub's bytes.
  std::uint64_t console_from = 0;

  // What a page shows as a change at once; time and counters flow on their own.
  bool same_look(const StateSnapshot& o) const;
};

struct Frame {
  std::uint64_t counter = 0;  // 1 for the first one published
  double time = 0;            // virtual seconds when the panel showed it
  std::uint64_t changes = 0;  // the board's count of changed pictures so far
  board::LcdPanel::Image levels{};  // 0 white .. 15 black
};

struct TouchInput {
  int x, y;
  bool down;  // false: the pen lifts (x, y are not used)
};
struct KeyInput {
  int code;  // scan code, 4 * row + column
  bool down;
};
struct ButtonInput {
  bool right;
  bool down;
};
using Input = std::variant<TouchInput, KeyInput, ButtonInput>;

struct Control {
  enum Kind { Pause, Resume, Restart, Speed, RecordStart, RecordStop } kind;
  double speed = 0;  // for Speed; 0: as fast as possible
};

// Where a console line began: the index of its first byte, and the virtual time.
struct LineMark {
  std::uint64_t index;
  double time;
};

// Bytes or samples from an absolute index of the output since the start.
struct UartSlice {
  std::uint64_t from = 0, next = 0;  // data holds [from, next)
  std::string data;
  std::vector<LineMark> lines;  // the line that holds `from`, then each line begun before `next`
};
struct AudioSlice {
  std::uint64_t from = 0, next = 0;
  double frame_hz = 0;
  std::vector<soc::AudioFrame> frames;
};

// The page's time machine: the board as a snapshot file, a snapshot file
// to go on from, the session so far as a script.
struct TimeMachineRequest {
  enum Kind { SaveSnapshot, LoadSnapshot, SessionScript } kind;
  std::string body;  // LoadSnapshot: the file
};
struct TimeMachineReply {
  bool ok = false;
  std::string body;  // the file, or why not
  std::string name;  // a file name for the download
};
using TimeMachineSink = std::function<TimeMachineReply(const TimeMachineRequest&)>;

class WebHub {
 public:
  static constexpr std::size_t kMaxInputs = 256;
  static constexpr std::size_t kMaxUartInput = 4096;       // bytes waiting for the UART
  static constexpr std::size_t kUartKept = 64 * 1024;      // console output kept for late readers
  static constexpr std::size_t kAudioKept = 64 * 1024;     // frames, about 2 s at 31250 frames/s
  // Microphone samples waiting, about 0.5 s: here, and again on the engine side for the codec.
  static constexpr std::size_t kMicKept = 16 * 1024;
  static constexpr double kDefaultFrameHz = 31250;

  // Engine side. The state goes last, after the frame, console and speaker
  // of the same moment, so that the counts it carries are that moment's.
  void publish_state(const StateSnapshot& s);
  void publish_frame(const board::LcdPanel::Image& levels, double time = 0, std::uint64_t changes = 0);
  void append_uart(std::string_view bytes, const std::vector<LineMark>& lines = {});
  void append_audio(const soc::AudioFrame* frames, std::size_t n, double frame_hz);
  void publish_recording(std::string gif);
  // Moves the queued inputs to `out`, oldest first.
  void take_inputs(std::vector<Input>& out);
  // Moves up to `max` queued console bytes to `out`.
  void take_uart_input(std::string& out, std::size_t max);
  // Moves the microphone samples that came, oldest first.
  void take_mic(std::vector<std::int16_t>& out);
  // Run controls go to `sink` (nullptr: nobody takes them); it may be called on any thread.
  void set_control_sink(std::function<void(const Control&)> sink);

  // Server side.
  StateSnapshot state() const;
  // The last frame, or nullptr before the first.
  std::shared_ptr<const Frame> frame() const;
  std::uint64_t frame_counter() const;
  // At most `max` bytes from `from`; older bytes than the ring keeps are skipped.
  UartSlice uart_from(std::uint64_t from, std::size_t max) const;
  std::uint64_t uart_next() const;
  AudioSlice audio_from(std::uint64_t from, std::size_t max) const;
  std::uint64_t audio_next() const;
  // The last finished recording and its number (0: none yet).
  std::pair<std::shared_ptr<const std::string>, std::uint64_t> recording() const;
  // False, and nothing queued, when the queue is full.
  bool post_input(const Input& in);
  bool post_uart(std::string_view bytes);
  // Samples at the codec's frame rate; a backlog beyond kMicKept loses its oldest.
  void post_mic(const std::int16_t* samples, std::size_t n);
  // False when nobody takes run controls.
  bool control(const Control& c);
  // Engine side installs it (nullptr: none); server threads ask, and wait for the answer.
  void set_time_machine(TimeMachineSink sink);
  std::optional<TimeMachineReply> time_machine(const TimeMachineRequest& r) const;

  // A count grows with each frame, console output, recording and change of
  // look; this waits at most `max` for it to pass `seen`, which it updates.
  // False when nothing new came.
  bool wait_news(std::uint64_t& seen, std::chrono::milliseconds max) const;

 private:
  void news();  // with mu_ held

  mutable std::mutex mu_;
  mutable std::condition_variable news_cv_;
  std::uint64_t news_ = 0;
  StateSnapshot state_;
  std::shared_ptr<const Frame> frame_;
  Ring<char, double> uart_out_{kUartKept};  // marked where each line began, with its virtual time
  Ring<soc::AudioFrame> audio_{kAudioKept};
  double frame_hz_ = kDefaultFrameHz;
  std::deque<Input> inputs_;
  std::string uart_in_;
  Ring<std::int16_t> mic_{kMicKept};
  std::shared_ptr<const std::string> recording_;
  std::uint64_t recording_id_ = 0;
  std::mutex control_mu_;  // held while a control runs, so the sink cannot go meanwhile
  std::function<void(const Control&)> control_;
  std::shared_ptr<const TimeMachineSink> time_machine_;  // called with no lock held: it waits for the engine
};

}  // namespace sim::host::web
