#include "host/web/board_link.h"

#include <algorithm>

namespace sim::host::web {

BoardLink::BoardLink(WebHub& hub, Engine& engine) : hub_(hub), engine_(engine) {
  forget_inputs();
  engine_.on_uart([this](std::uint8_t b, bool) { uart_output(b); });
  engine_.on_audio([this](soc::AudioFrame f, double hz) {
    // Bounded like the hub's ring, should publish() not come for a while.
    if (audio_.size() >= WebHub::kAudioKept) audio_.erase(audio_.begin(), audio_.begin() + audio_.size() / 2);
    audio_.push_back(f);
    audio_hz_ = hz;
  });
  engine_.on_restart([this](Machine&) {
    forget_inputs();
    published_any_ = false;
  });
}

// Nothing is held on a fresh board.
void BoardLink::forget_inputs() {
  touch_since_ = kUp;
  key_since_.fill(kUp);
  button_since_.fill(kUp);
}

void BoardLink::uart_output(std::uint8_t byte) {
  if (uart_out_.size() >= WebHub::kUartKept) uart_out_.erase(0, uart_out_.size() / 2);
  uart_out_.push_back(static_cast<char>(byte));
}

Time BoardLink::remaining(Time since) const {
  if (since == kUp) return 0;
  Time held = engine_.now() - since;
  return held >= kMinHold ? 0 : kMinHold - held;
}

void BoardLink::apply(const TouchInput& t) {
  board::Touchscreen& ts = board().touchscreen;
  if (t.down) {
    // A drag moves the pen without lifting it; the hold counts from the first contact.
    if (touch_since_ == kUp || !ts.touched()) touch_since_ = board().now();
    ts.touch(t.x, t.y);
    return;
  }
  Time left = ts.touched() ? remaining(touch_since_) : 0;
  touch_since_ = kUp;
  if (left > 0)
    ts.touch_for(ts.contact_x(), ts.contact_y(), left);
  else
    ts.release();
}

void BoardLink::apply(const KeyInput& k) {
  board::Keypad& pad = board().keypad;
  Time& since = key_since_[static_cast<std::size_t>(k.code)];
  if (k.down) {
    if (since == kUp || !pad.pressed(k.code)) since = board().now();
    pad.press(k.code);
    return;
  }
  Time left = pad.pressed(k.code) ? remaining(since) : 0;
  since = kUp;
  if (left > 0)
    pad.press_for(k.code, left);
  else
    pad.release(k.code);
}

void BoardLink::apply(const ButtonInput& b) {
  using Button = board::PushButtons::Button;
  board::PushButtons& pbs = board().push_buttons;
  Button which = b.right ? Button::kRight : Button::kLeft;
  Time& since = button_since_[b.right ? 1 : 0];
  if (b.down) {
    if (since == kUp || !pbs.pressed(which)) since = board().now();
    pbs.press(which);
    return;
  }
  Time left = pbs.pressed(which) ? remaining(since) : 0;
  since = kUp;
  if (left > 0)
    pbs.press_for(which, left);
  else
    pbs.release(which);
}

void BoardLink::apply_inputs() {
  inputs_.clear();
  hub_.take_inputs(inputs_);
  for (const Input& in : inputs_) std::visit([this](const auto& i) { apply(i); }, in);

  if (board().uart0.host_idle()) {
    uart_in_.clear();
    hub_.take_uart_input(uart_in_, kUartBatch);
    for (char c : uart_in_) board().uart0.host_send(static_cast<std::uint8_t>(c));
  }
}

void BoardLink::publish() {
  using Led = board::Leds::Led;
  board::LcdPanel& panel = board().lcd_panel;
  StateSnapshot s;
  s.time = to_seconds(board().now());
  s.speed = engine_.speed();
  s.instructions = board().cpu.instructions();
  s.stopped = engine_.machine().stopped();
  s.stop_reason = s.stopped ? engine_.machine().stop_reason() : std::string();
  s.led_left = board().leds.lit(Led::kLeft);
  s.led_right = board().leds.lit(Led::kRight);
  s.latch = board().segs.latch();
  s.segments = board().segs.segments();
  s.digit = board().segs.digit();
  s.lit = panel.lit();
  hub_.publish_state(s);

  // Frames repeat at the panel's refresh rate; only a changed picture is news.
  if (!published_any_ || panel.frames() != panel_frames_ || panel.lit() != panel_lit_) {
    panel_frames_ = panel.frames();
    panel_lit_ = panel.lit();
    if (!published_any_ || panel.image() != shown_) {
      shown_ = panel.image();
      hub_.publish_frame(shown_);
      published_any_ = true;
    }
  }

  if (!uart_out_.empty()) {
    hub_.append_uart(uart_out_);
    uart_out_.clear();
  }
  if (!audio_.empty()) {
    hub_.append_audio(audio_.data(), audio_.size(), audio_hz_);
    audio_.clear();
  }
}

}  // namespace sim::host::web
