/*
 * Joins the web hub to the engine: apply_inputs() carries the page's input to the board, and
 * publish() sends picture, console, sound and state back. Controls from the page either call the
 * engine directly or are posted to it. Callbacks left with the engine or the codec share a pointer
 * that the destructor nulls, so a late call finds nothing to do. A restart brings a fresh board,
 * and what was remembered about the previous one is reset then.
 */
#include "host/web/board_link.h"

#include <algorithm>
#include <stdexcept>

#include "host/web/screens.h"

namespace sim::host::web {

namespace {
double wall_ms() {
  using namespace std::chrono;
  return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

const char* run_name(Engine::State s) {
  switch (s) {
    case Engine::State::Paused: return "paused";
    case Engine::State::Halted: return "stopped";
    // Any other engine state is shown as running.
    default: return "running";
  }
}
}  // namespace

BoardLink::BoardLink(WebHub& hub, Engine& engine)
    : hub_(hub), engine_(engine), self_(std::make_shared<BoardLink*>(this)), recorder_(engine), panel_view_(engine) {
  forget_board();
  // What the console held before the link existed is not sent.
  console_seen_ = engine_.machine().console().end();
  std::shared_ptr<BoardLink*> self = self_;
  engine_.on_audio([self](soc::AudioFrame f, double hz) {
    if (!*self) return;
    BoardLink& l = **self;
    l.audio_.push(f);
    l.audio_hz_ = hz;
    ++l.speaker_frames_;
  });
  engine_.on_frame([self] {
    // The frame's own time is kept here, because publish() comes later.
    if (*self) (*self)->frame_time_ = to_seconds((*self)->engine_.now());
  });
  // What the old board printed since the last publish still reaches the page.
  engine_.on_retire([self](Machine& m) {
    if (*self) (*self)->publish_console(m.console());
  });
  engine_.on_restart([self](Machine&) {
    if (!*self) return;
    BoardLink& l = **self;
    l.forget_board();
    l.console_seen_ = 0;
    // The page's index goes on across restarts; this marks where the new board's output begins in
    // it.
    l.console_from_ = l.hub_.uart_next();
    l.published_any_ = false;
    if (l.mic_plugged_) {
      // The flag must be cleared first, or plug_microphone() would return at once and leave the
      // new codec without its source.
      l.mic_plugged_ = false;
      l.plug_microphone();
    }
  });
  hub_.set_control_sink([this](const Control& c) { control(c); });
}

BoardLink::~BoardLink() {
  // The sink captures a bare `this`, so it has to go before the object does.
  hub_.set_control_sink(nullptr);
  *self_ = nullptr;
  if (mic_plugged_) board().codec.set_microphone(nullptr);
}

// Nothing is held on a fresh board.
void BoardLink::forget_board() {
  touch_since_ = kUp;
  key_since_.fill(kUp);
  button_since_.fill(kUp);
  font_ = nullptr;
  font_looked_up_ = false;
  // The speaker count is the link's own and runs on over restarts, so the current value becomes
  // the one already seen. The microphone count is read from the board's codec and is compared from
  // zero.
  speaker_seen_ = speaker_frames_;
  mic_seen_ = 0;
  speaker_at_ = mic_at_ = kNever;
}

std::string BoardLink::screen(const board::LcdPanel::Image& image) {
  // The font is looked up once per board, and a failed lookup is remembered as well.
  if (!font_looked_up_) {
    font_looked_up_ = true;
    try {
      font_ = board().sdram(engine_.machine().address_of("font"), kFontSize);
    } catch (const std::out_of_range&) {
      font_ = nullptr;  // an image without the watch's font: only pictures and blank screens are told
    }
  }
  std::span<const std::uint8_t> font;
  if (font_) font = {font_, kFontSize};
  return screen_of({image, board::LcdPanel::kWidth, board::LcdPanel::kHeight}, font);
}

// True while the frame count has moved within the last kSoundHold of virtual time. A count that
// differs in either direction is taken as sound, and kNever is tested before the subtraction so
// that a silent start stays false.
bool BoardLink::sounding(std::uint64_t frames, std::uint64_t& seen, Time& at) {
  Time now = board().now();
  if (frames != seen) {
    seen = frames;
    at = now;
  }
  return at != kNever && now - at < kSoundHold;
}

// On a server thread: the engine's own controls are safe from any thread,
// the rest runs on the engine thread.
void BoardLink::control(const Control& c) {
  // Posted work captures this pointer instead of `this`, as the link may be gone by the time it
  // runs.
  std::shared_ptr<BoardLink*> self = self_;
  switch (c.kind) {
    case Control::Pause: engine_.pause(); break;
    case Control::Resume: engine_.resume(); break;
    case Control::Speed: engine_.set_speed(c.speed); break;
    case Control::Restart:
      engine_.post([self] {
        if (*self) (*self)->engine_.restart();
      });
      break;
    case Control::RecordStart:
      engine_.post([self] {
        if (*self) (*self)->record_start();
      });
      break;
    case Control::RecordStop:
      engine_.post([self] {
        if (*self) (*self)->record_stop("");
      });
      break;
  }
}

void BoardLink::record_start() {
  // A second start leaves the running recording as it is.
  if (recorder_.recording()) return;
  record_note_.clear();
  recorder_.start(GifWriter::to_memory());
}

void BoardLink::record_stop(const std::string& note) {
  std::unique_ptr<GifWriter> w = recorder_.stop();
  // With no recording to stop, the last note and the last published recording stay.
  if (!w) return;
  // A failed recording is not published; its error takes the place of the note.
  record_note_ = w->ok() ? note : "the recording failed: " + w->error();
  if (w->ok()) hub_.publish_recording(w->bytes());
}

// The console log's bytes since the last look, and where their lines began.
void BoardLink::publish_console(const ConsoleLog& log) {
  // The log may no longer hold everything since the last look. With 100 seen, and a log from 150
  // to 200, the 50 bytes from 150 on are sent.
  std::uint64_t from = std::max(console_seen_, log.first());
  console_seen_ = log.end();
  if (from == log.end()) return;
  // Read before append_uart(), which moves it. If it is 1000 and `from` is 150, a line that began
  // at 170 is marked at 1020.
  std::uint64_t at = hub_.uart_next();  // the index the first of them gets there
  std::vector<LineMark> lines;
  // A line that began before `from` gets no mark, only its further bytes are sent.
  for (const ConsoleLog::Line& l : log.lines(from, log.end()))
    if (l.index >= from) lines.push_back({at + (l.index - from), to_seconds(l.value)});
  hub_.append_uart(log.from(from), lines);
}

void BoardLink::plug_microphone() {
  if (mic_plugged_) return;
  mic_plugged_ = true;
  std::shared_ptr<BoardLink*> self = self_;
  board().codec.set_microphone([self] {
    // An empty queue gives silence, which is not counted in mic_frames_.
    if (!*self || (*self)->mic_.empty()) return soc::AudioFrame{};
    BoardLink& l = **self;
    std::int16_t v = l.mic_.pop_front();
    ++l.mic_frames_;
    return soc::AudioFrame{v, v};
  });
}

Time BoardLink::remaining(Time since) const {
  if (since == kUp) return 0;
  Time held = engine_.now() - since;
  // What is missing from the minimum hold, or zero once it has been reached.
  return held >= kMinHold ? 0 : kMinHold - held;
}

// The hold of a press counts from its first contact; a press that is still
// down when its release comes sooner than kMinHold is held until then.
void BoardLink::pressed(Time& since, bool already_down) {
  // A repeated press keeps its first time. If the board has already let go, or the last press was
  // released here, the hold starts anew.
  if (since == kUp || !already_down) since = board().now();
}

void BoardLink::released(Time& since, bool still_down, const std::function<void(Time)>& hold,
                         const std::function<void()>& release) {
  // The remaining time must be taken before `since` is cleared, since kUp would make it zero.
  Time left = still_down ? remaining(since) : 0;
  since = kUp;
  // The board is given the rest of the hold to time by itself; for the link the contact is already
  // up.
  if (left > 0)
    hold(left);
  else
    release();
}

void BoardLink::apply(const TouchInput& t) {
  board::Touchscreen& ts = board().touchscreen;
  if (t.down) {
    // A drag moves the pen without lifting it.
    pressed(touch_since_, ts.touched());
    ts.touch(t.x, t.y);
    return;
  }
  // The pen is held where it last touched, not at the position in the release.
  released(touch_since_, ts.touched(), [&](Time left) { ts.touch_for(ts.contact_x(), ts.contact_y(), left); },
           [&] { ts.release(); });
}

void BoardLink::apply(const KeyInput& k) {
  board::Keypad& pad = board().keypad;
  Time& since = key_since_[static_cast<std::size_t>(k.code)];
  if (k.down) {
    pressed(since, pad.pressed(k.code));
    pad.press(k.code);
    return;
  }
  released(since, pad.pressed(k.code), [&](Time left) { pad.press_for(k.code, left); }, [&] { pad.release(k.code); });
}

void BoardLink::apply(const ButtonInput& b) {
  using Button = board::PushButtons::Button;
  board::PushButtons& pbs = board().push_buttons;
  Button which = b.right ? Button::kRight : Button::kLeft;
  Time& since = button_since_[b.right ? 1 : 0];
  if (b.down) {
    pressed(since, pbs.pressed(which));
    pbs.press(which);
    return;
  }
  released(since, pbs.pressed(which), [&](Time left) { pbs.press_for(which, left); }, [&] { pbs.release(which); });
}

void BoardLink::apply_inputs() {
  inputs_.clear();
  hub_.take_inputs(inputs_);
  // Inputs are applied in the order the hub gives them, each by the apply() for its type.
  for (const Input& in : inputs_) std::visit([this](const auto& i) { apply(i); }, in);
  if (!inputs_.empty()) {
    inputs_applied_ += inputs_.size();
    input_applied_ms_ = wall_ms();
  }

  // The rest waits in the hub, which refuses the page's posts while full.
  uart_in_.clear();
  // No more is taken than uart0 has room for at this moment.
  hub_.take_uart_input(uart_in_, engine_.machine().uart0_room());
  engine_.machine().uart0_send(uart_in_);

  mic_in_.clear();
  hub_.take_mic(mic_in_);
  if (!mic_in_.empty()) {
    // The page's microphone takes over the codec only when its first samples arrive.
    plug_microphone();
    mic_.append(mic_in_);
  }
}

// The frame, the console and the speaker first, then the state of the same
// moment, whose counts then include them.
void BoardLink::publish() {
  using Led = board::Leds::Led;
  board::LcdPanel& panel = board().lcd_panel;
  // The size is looked at once per publish, so a recording can pass the limit by what came in
  // since the previous one.
  if (recorder_.recording() && recorder_.writer()->size() > kMaxRecordBytes)
    record_stop("the recording ended at its size limit");

  // Frames repeat at the panel's refresh rate; only a changed picture is news.
  if (!published_any_ || panel.frames() != panel_frames_ || panel.lit() != panel_lit_) {
    panel_frames_ = panel.frames();
    panel_lit_ = panel.lit();
    // The counters above spare most picture comparisons. After a restart the first picture goes
    // out even if it equals the old board's last one.
    if (!published_any_ || panel.image() != shown_) {
      shown_ = panel.image();
      screen_ = screen(shown_);
      // The first picture carries the current time, since frame_time_ may be unset or belong to
      // the board before.
      hub_.publish_frame(shown_, published_any_ ? frame_time_ : to_seconds(board().now()), panel.changes());
      published_any_ = true;
    }
  }
  publish_console(engine_.machine().console());
  if (!audio_.empty()) {
    std::span<const soc::AudioFrame> frames = audio_.items();
    hub_.append_audio(frames.data(), frames.size(), audio_hz_);
    audio_.clear();
  }

  StateSnapshot s;
  Machine& m = engine_.machine();
  s.time = to_seconds(board().now());
  s.speed = engine_.speed();
  s.stopped = m.stopped();
  // A stopped machine is shown as stopped whatever the engine's state, and the measured speed is
  // then zero.
  s.run = s.stopped ? "stopped" : run_name(engine_.state());
  s.reached = s.run == "running" ? engine_.measured_speed() : 0;
  s.instructions = board().cpu.instructions();
  s.stop_reason = s.stopped ? m.stop_reason() : std::string();
  s.stop_pc = s.stopped ? m.stop_pc() : 0;
  s.fatal = m.console().fatal();
  s.generation = engine_.generation();
  s.console_from = console_from_;
  s.led_left = board().leds.lit(Led::kLeft);
  s.led_right = board().leds.lit(Led::kRight);
  s.latch = board().segs.latch();
  s.segments = board().segs.segments();
  s.digit = board().segs.digit();
  s.lit = panel.lit();
  // A dark panel reports no screen, but screen_ is kept: when the panel lights again with the same
  // picture, the text need not be worked out again.
  s.screen = s.lit ? screen_ : "";
  s.speaker = sounding(speaker_frames_, speaker_seen_, speaker_at_);
  s.microphone = sounding(board().codec.adc_frames(), mic_seen_, mic_at_);
  s.inputs_applied = inputs_applied_;
  s.input_applied_ms = input_applied_ms_;
  s.mic_frames = mic_frames_;
  s.recording = recorder_.recording();
  // The writer is asked for its length and size only while a recording runs.
  s.recorded = s.recording ? to_seconds(recorder_.writer()->duration()) : 0;
  s.record_bytes = s.recording ? recorder_.writer()->size() : 0;
  s.record_note = record_note_;
  hub_.publish_state(s);
}

}  // namespace sim::host::web
