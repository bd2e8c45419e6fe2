/*
 * Holds the latest state, frame and recording, and the queues between the thread that runs the
 * board and the threads that serve clients. Publishing replaces or appends under mu_ and, speaker
 * samples aside, can raise one news count that wait_news() sleeps on. Readers get copies or shared
 * pointers, so they work on them with no lock held. Inputs go the other way through bounded queues
 * that the take_ methods drain. Run controls and time machine requests skip the queues and call an
 * installed sink on the caller's thread.
 */
#include "host/web/hub.h"

#include <algorithm>

namespace sim::host::web {

bool StateSnapshot::same_look(const StateSnapshot& o) const {
  return run == o.run && stopped == o.stopped && fatal == o.fatal && generation == o.generation &&
         led_left == o.led_left && led_right == o.led_right && latch == o.latch && lit == o.lit &&
         speed == o.speed && recording == o.recording && record_note == o.record_note &&
         inputs_applied == o.inputs_applied && screen == o.screen && speaker == o.speaker &&
         microphone == o.microphone;
}

void WebHub::news() {
  // Raised with mu_ held, so a waiter cannot test the count, miss the change and then sleep.
  // Waiters each compare their own `seen`, hence notify_all.
  ++news_;
  news_cv_.notify_all();
}

void WebHub::publish_state(const StateSnapshot& s) {
  std::lock_guard<std::mutex> lock(mu_);
  // Compared before state_ is overwritten: if only `time` moved from 1.0 to 1.5, the new state is
  // stored but nobody is woken.
  bool changed = !state_.same_look(s);
  state_ = s;
  // The hub's own counts replace whatever the caller's snapshot held in these fields.
  state_.frame = frame_ ? frame_->counter : 0;
  state_.uart_next = uart_out_.end();
  state_.audio_next = audio_.end();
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
  // Numbered under the lock, because the number follows from the frame being replaced. The first
  // is 1, which leaves 0 to mean no frame.
  f->counter = frame_ ? frame_->counter + 1 : 1;
  frame_ = std::move(f);
  news();
}

void WebHub::append_uart(std::string_view bytes, const std::vector<LineMark>& lines) {
  std::lock_guard<std::mutex> lock(mu_);
  uart_out_.append(bytes);
  for (const LineMark& l : lines) uart_out_.mark_at(l.index, l.time);
  news();
}

void WebHub::append_audio(const soc::AudioFrame* frames, std::size_t n, double frame_hz) {
  std::lock_guard<std::mutex> lock(mu_);
  audio_.append({frames, n});
  // A rate of 0 or less keeps the previous one. Samples raise no news, so they alone wake no
  // waiter.
  if (frame_hz > 0) frame_hz_ = frame_hz;
}

void WebHub::publish_recording(std::string gif) {
  auto r = std::make_shared<const std::string>(std::move(gif));
  std::lock_guard<std::mutex> lock(mu_);
  recording_ = std::move(r);
  // Changes together with the pointer, so recording() cannot pair a number with another
  // recording's bytes.
  ++recording_id_;
  news();
}

void WebHub::take_mic(std::vector<std::int16_t>& out) {
  std::lock_guard<std::mutex> lock(mu_);
  std::span<const std::int16_t> waiting = mic_.items();
  out.insert(out.end(), waiting.begin(), waiting.end());
  mic_.clear();
}

void WebHub::set_control_sink(std::function<void(const Control&)> sink) {
  // Waits for a control that is running. Once this returns, the old sink is not called again.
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
  // With 10 bytes queued and a `max` of 4, 4 move out and 6 stay for the next call.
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
  std::span<const char> bytes = uart_out_.from(from, max);
  UartSlice s;
  // The slice tells where its data really begins. With [100, 200) kept, asking from 50 gives 100,
  // and asking from 500 gives an empty slice at 200.
  s.from = std::clamp(from, uart_out_.first(), uart_out_.end());
  s.next = s.from + bytes.size();
  s.data.assign(bytes.begin(), bytes.end());
  for (const auto& m : uart_out_.marks(s.from, s.next)) s.lines.push_back({m.index, m.value});
  return s;
}

std::uint64_t WebHub::uart_next() const {
  std::lock_guard<std::mutex> lock(mu_);
  return uart_out_.end();
}

AudioSlice WebHub::audio_from(std::uint64_t from, std::size_t max) const {
  std::lock_guard<std::mutex> lock(mu_);
  std::span<const soc::AudioFrame> frames = audio_.from(from, max);
  AudioSlice s;
  s.from = std::clamp(from, audio_.first(), audio_.end());
  s.next = s.from + frames.size();
  s.frame_hz = frame_hz_;
  s.frames.assign(frames.begin(), frames.end());
  return s;
}

std::uint64_t WebHub::audio_next() const {
  std::lock_guard<std::mutex> lock(mu_);
  return audio_.end();
}

bool WebHub::post_input(const Input& in) {
  std::lock_guard<std::mutex> lock(mu_);
  if (inputs_.size() >= kMaxInputs) return false;
  inputs_.push_back(in);
  return true;
}

bool WebHub::post_uart(std::string_view bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  // All or nothing: with 4090 bytes waiting, 6 more fit, but 10 are refused whole.
  if (uart_in_.size() + bytes.size() > kMaxUartInput) return false;
  uart_in_.append(bytes);
  return true;
}

void WebHub::post_mic(const std::int16_t* samples, std::size_t n) {
  std::lock_guard<std::mutex> lock(mu_);
  mic_.append({samples, n});
}

bool WebHub::control(const Control& c) {
  std::lock_guard<std::mutex> lock(control_mu_);
  if (!control_) return false;
  // Runs under control_mu_, so controls go one at a time. The sink must not call control() or
  // set_control_sink(), as the mutex is not recursive.
  control_(c);
  return true;
}

void WebHub::set_time_machine(TimeMachineSink sink) {
  std::lock_guard<std::mutex> lock(mu_);
  // An empty function is stored as nullptr, so time_machine() has one test for "none".
  time_machine_ = sink ? std::make_shared<const TimeMachineSink>(std::move(sink)) : nullptr;
}

std::optional<TimeMachineReply> WebHub::time_machine(const TimeMachineRequest& r) const {
  std::shared_ptr<const TimeMachineSink> sink;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The copied pointer keeps the sink alive through the call, even if set_time_machine()
    // replaces it meanwhile.
    sink = time_machine_;
  }
  if (!sink) return std::nullopt;
  return (*sink)(r);
}

std::pair<std::shared_ptr<const std::string>, std::uint64_t> WebHub::recording() const {
  std::lock_guard<std::mutex> lock(mu_);
  return {recording_, recording_id_};
}

bool WebHub::wait_news(std::uint64_t& seen, std::chrono::milliseconds max) const {
  std::unique_lock<std::mutex> lock(mu_);
  bool fresh = news_cv_.wait_for(lock, max, [&] { return news_ != seen; });
  // Updated on a timeout too. Several changes count as one: with `seen` at 3 and the count at 7,
  // the call returns true at once and leaves 7.
  seen = news_;
  return fresh;
}

}  // namespace sim::host::web
