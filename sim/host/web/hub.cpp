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

void WebHub::publish_state(const StateSnapshot& s) {
  std::lock_guard<std::mutex> lock(mu_);
  state_ = s;
}

void WebHub::publish_frame(const board::LcdPanel::Image& levels) {
  // Built outside the lock: readers keep the previous one meanwhile.
  auto f = std::make_shared<Frame>();
  f->levels = levels;
  std::lock_guard<std::mutex> lock(mu_);
  f->counter = frame_ ? frame_->counter + 1 : 1;
  frame_ = std::move(f);
}

void WebHub::append_uart(std::string_view bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  uart_out_.insert(uart_out_.end(), bytes.begin(), bytes.end());
  trim(uart_out_, uart_base_, kUartKept);
}

void WebHub::append_audio(const soc::AudioFrame* frames, std::size_t n, double frame_hz) {
  std::lock_guard<std::mutex> lock(mu_);
  audio_.insert(audio_.end(), frames, frames + n);
  trim(audio_, audio_base_, kAudioKept);
  if (frame_hz > 0) frame_hz_ = frame_hz;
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

}  // namespace sim::host::web
