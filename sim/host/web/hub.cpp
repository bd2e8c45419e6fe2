#include "host/web/hub.h"

#include <algorithm>

namespace sim::host::web {

namespace {

template <class T>
void trim(std::deque<T>& ring, std::uint64_t& base, std::size_t keep) {
  if (ring.size() <= keep) return;
  std::size_t drop = ring.size() - keep;
  ring.erase(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(drop));
  base += drop;
}

// [first, last) of a ring holding [base, base + size) that a reader asking
// from `from` for at most `max` gets.
template <class T>
std::pair<std::size_t, std::size_t> window(const std::deque<T>& ring, std::uint64_t base, std::uint64_t from,
                                           std::size_t max) {
  std::uint64_t end = base + ring.size();
  std::uint64_t start = std::clamp(from, base, end);
  std::size_t first = static_cast<std::size_t>(start - base);
  return {first, first + std::min<std::size_t>(max, ring.size() - first)};
}

}  // namespace

bool StateSnapshot::same_look(const StateSnapshot& o) const {
  return run == o.run && stopped == o.stopped && fatal == o.fatal && generation == o.generation &&
         led_left == o.led_left && led_right == o.led_right && latch == o.latch && lit == o.lit &&
         speed == o.speed && recording == o.recording && record_note == o.record_note &&
         inputs_applied == o.inputs_applied && screen == o.screen && speaker == o.speaker &&
         microphone == o.microphone;
}

void WebHub::news() {
  ++news_;
  news_cv_.notify_all();
}

void WebHub::publish_state(const StateSnapshot& s) {
  std::lock_guard<std::mutex> lock(mu_);
  bool changed = !state_.same_look(s);
  state_ = s;
  state_.frame = frame_ ? frame_->counter : 0;
  state_.uart_next = uart_base_ + uart_out_.size();
  state_.audio_next = audio_base_ + audio_.size();
  state_.record_ready = recording_id_;
  if (changed) news();
}

void WebHub::publish_frame(const board::LcdPanel::Image& levels, double time, std::uint64_t changes) {
  // Built outside the lock: readers keep the previous one meanwhile.
  auto f = std::make_shared<Frame>();
  f->levels = levels;
  f->time = time;
  f->changes = changes;
  std::lock_guard<std::mutex> lock(mu_);
  f->counter = frame_ ? frame_->counter + 1 : 1;
  frame_ = std::move(f);
  news();
}

void WebHub::append_uart(std::string_view bytes, const std::vector<LineMark>& lines) {
  std::lock_guard<std::mutex> lock(mu_);
  uart_out_.insert(uart_out_.end(), bytes.begin(), bytes.end());
  lines_.insert(lines_.end(), lines.begin(), lines.end());
  trim(uart_out_, uart_base_, kUartKept);
  // Keep the mark of the line that holds the oldest byte kept.
  while (lines_.size() > 1 && lines_[1].index <= uart_base_) lines_.pop_front();
  news();
}

void WebHub::append_audio(const soc::AudioFrame* frames, std::size_t n, double frame_hz) {
  std::lock_guard<std::mutex> lock(mu_);
  audio_.insert(audio_.end(), frames, frames + n);
  trim(audio_, audio_base_, kAudioKept);
  if (frame_hz > 0) frame_hz_ = frame_hz;
}

void WebHub::publish_recording(std::string gif) {
  auto r = std::make_shared<const std::string>(std::move(gif));
  std::lock_guard<std::mutex> lock(mu_);
  recording_ = std::move(r);
  ++recording_id_;
  news();
}

void WebHub::take_mic(std::vector<std::int16_t>& out) {
  std::lock_guard<std::mutex> lock(mu_);
  out.insert(out.end(), mic_.begin(), mic_.end());
  mic_.clear();
}

void WebHub::set_control_sink(std::function<void(const Control&)> sink) {
  std::lock_guard<std::mutex> lock(control_mu_);
  control_ = std::move(sink);
}

void WebHub::take_inputs(std::vector<Input>& out) {
  std::lock_guard<std::mutex> lock(mu_);
  out.insert(out.end(), inputs_.begin(), inputs_.end());
  inputs_.clear();
}

void WebHub::take_uart_input(std::string& out, std::size_t max) {
  std::lock_guard<std::mutex> lock(mu_);
  std::size_t n = std::min(max, uart_in_.size());
  out.append(uart_in_, 0, n);
  uart_in_.erase(0, n);
}

StateSnapshot WebHub::state() const {
  std::lock_guard<std::mutex> lock(mu_);
  return state_;
}

std::shared_ptr<const Frame> WebHub::frame() const {
  std::lock_guard<std::mutex> lock(mu_);
  return frame_;
}

std::uint64_t WebHub::frame_counter() const {
  std::lock_guard<std::mutex> lock(mu_);
  return frame_ ? frame_->counter : 0;
}

UartSlice WebHub::uart_from(std::uint64_t from, std::size_t max) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto [first, last] = window(uart_out_, uart_base_, from, max);
  UartSlice s;
  s.from = uart_base_ + first;
  s.next = uart_base_ + last;
  s.data.assign(uart_out_.begin() + static_cast<std::ptrdiff_t>(first),
                uart_out_.begin() + static_cast<std::ptrdiff_t>(last));
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const LineMark& m = lines_[i];
    bool holds_from = m.index <= s.from && (i + 1 == lines_.size() || lines_[i + 1].index > s.from);
    if (holds_from || (m.index > s.from && m.index < s.next)) s.lines.push_back(m);
  }
  return s;
}

std::uint64_t WebHub::uart_next() const {
  std::lock_guard<std::mutex> lock(mu_);
  return uart_base_ + uart_out_.size();
}

AudioSlice WebHub::audio_from(std::uint64_t from, std::size_t max) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto [first, last] = window(audio_, audio_base_, from, max);
  AudioSlice s;
  s.from = audio_base_ + first;
  s.next = audio_base_ + last;
  s.frame_hz = frame_hz_;
  s.frames.assign(audio_.begin() + static_cast<std::ptrdiff_t>(first),
                  audio_.begin() + static_cast<std::ptrdiff_t>(last));
  return s;
}

std::uint64_t WebHub::audio_next() const {
  std::lock_guard<std::mutex> lock(mu_);
  return audio_base_ + audio_.size();
}

bool WebHub::post_input(const Input& in) {
  std::lock_guard<std::mutex> lock(mu_);
  if (inputs_.size() >= kMaxInputs) return false;
  inputs_.push_back(in);
  return true;
}

bool WebHub::post_uart(std::string_view bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  if (uart_in_.size() + bytes.size() > kMaxUartInput) return false;
  uart_in_.append(bytes);
  return true;
}

void WebHub::post_mic(const std::int16_t* samples, std::size_t n) {
  std::lock_guard<std::mutex> lock(mu_);
  mic_.insert(mic_.end(), samples, samples + n);
  if (mic_.size() > kMicKept) mic_.erase(mic_.begin(), mic_.begin() + static_cast<std::ptrdiff_t>(mic_.size() - kMicKept));
}

bool WebHub::control(const Control& c) {
  std::lock_guard<std::mutex> lock(control_mu_);
  if (!control_) return false;
  control_(c);
  return true;
}

std::pair<std::shared_ptr<const std::string>, std::uint64_t> WebHub::recording() const {
  std::lock_guard<std::mutex> lock(mu_);
  return {recording_, recording_id_};
}

bool WebHub::wait_news(std::uint64_t& seen, std::chrono::milliseconds max) const {
  std::unique_lock<std::mutex> lock(mu_);
  bool fresh = news_cv_.wait_for(lock, max, [&] { return news_ != seen; });
  seen = news_;
  return fresh;
}

}  // namespace sim::host::web
