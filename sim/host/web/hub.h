#pragma once
// What the engine and the web server share. The engine publishes snapshots
// and drains inputs between slices; server threads only read the snapshots
// and post inputs. Everything a client can make grow is bounded: a full input
// queue refuses, the output rings drop their oldest bytes and samples.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "board/lcd_panel.h"
#include "soc/iis.h"

namespace sim::host::web {

struct StateSnapshot {
  double time = 0;   // virtual seconds
  double speed = 1;  // virtual per wall time; 0: as fast as possible
  std::uint64_t instructions = 0;
  bool stopped = false;
  std::string stop_reason;
  bool led_left = false, led_right = false;
  std::uint8_t latch = 0xff;  // 7-segment latch, active low
  std::string segments;       // lit ones, "a".."g" then "."
  std::optional<char> digit;
  bool lit = false;  // the panel gets a video signal
};

struct Frame {
  std::uint64_t counter = 0;  // 1 for the first one published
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

// Bytes or samples from an absolute index of the output since the start.
struct UartSlice {
  std::uint64_t from = 0, next = 0;  // data holds [from, next)
  std::string data;
};
struct AudioSlice {
  std::uint64_t from = 0, next = 0;
  double frame_hz = 0;
  std::vector<soc::AudioFrame> frames;
};

class WebHub {
 public:
  static constexpr std::size_t kMaxInputs = 256;
  static constexpr std::size_t kMaxUartInput = 4096;       // bytes waiting for the UART
  static constexpr std::size_t kUartKept = 64 * 1024;      // console output kept for late readers
  static constexpr std::size_t kAudioKept = 64 * 1024;     // frames, about 2 s at 31250 frames/s
  static constexpr double kDefaultFrameHz = 31250;

  // Engine side.
  void publish_state(const StateSnapshot& s);
  void publish_frame(const board::LcdPanel::Image& levels);
  void append_uart(std::string_view bytes);
  void append_audio(const soc::AudioFrame* frames, std::size_t n, double frame_hz);
  // Moves the queued inputs to `out`, oldest first.
  void take_inputs(std::vector<Input>& out);
  // Moves up to `max` queued console bytes to `out`.
  void take_uart_input(std::string& out, std::size_t max);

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
  // False, and nothing queued, when the queue is full.
  bool post_input(const Input& in);
  bool post_uart(std::string_view bytes);

 private:
  mutable std::mutex mu_;
  StateSnapshot state_;
  std::shared_ptr<const Frame> frame_;
  std::deque<char> uart_out_;
  std::uint64_t uart_base_ = 0;  // index of uart_out_.front()
  std::deque<soc::AudioFrame> audio_;
  std::uint64_t audio_base_ = 0;
  double frame_hz_ = kDefaultFrameHz;
  std::deque<Input> inputs_;
  std::string uart_in_;
};

}  // namespace sim::host::web
