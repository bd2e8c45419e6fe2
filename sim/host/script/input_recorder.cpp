/*
 * Turns the input events of a board into script lines, kept in memory and, once a path is set,
 * also written to a file. Listeners on the board's devices feed add, while console bytes gather in
 * uart_ until time moves on or another line is needed. Since add and the closing steps flush those
 * bytes first, the lines stay in time order. A restart or a loaded snapshot empties the record and
 * begins the file again.
 */
#include "host/script/input_recorder.h"

#include <cinttypes>
#include <cstdio>

namespace sim::host {

namespace {

// In the largest unit that keeps it exact.
std::string hold_text(Time hold) {
  // A hold of 1500us stays 1500us, since whole milliseconds would lose the half; 2s becomes
  // 2000ms.
  if (hold % kMillisecond == 0) return std::to_string(hold / kMillisecond) + "ms";
  if (hold % kMicrosecond == 0) return std::to_string(hold / kMicrosecond) + "us";
  if (hold % kNanosecond == 0) return std::to_string(hold / kNanosecond) + "ns";
  return std::to_string(hold) + "ps";
}

const char* button_name(board::PushButtons::Button b) {
  return b == board::PushButtons::Button::kLeft ? "left" : "right";
}

std::string key_text(int code) { return std::to_string(code); }

}  // namespace

std::string quote_script_text(const std::string& bytes) {
  std::string out = "\"";
  for (char c : bytes) {
    auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') out += std::string("\\") + c;
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (u < 0x20 || u >= 0x7f) {
      // Two digits, the number tokenize reads back, so byte 1 followed by the character 2 gives
      // \x012 and returns unchanged. Five chars hold the four of the escape and the NUL.
      char b[5];
      std::snprintf(b, sizeof b, "\\x%02x", u);
      out += b;
    } else out += c;
  }
  return out + "\"";
}

std::string InputRecorder::stamp(Time t) {
  // Between 1 and 2 ns early: the action is taken at the first block boundary
  // at or after its time, and no block is that short, so it is this one.
  std::uint64_t ns = t < 2 * kNanosecond ? 0 : (t - kNanosecond) / kNanosecond;
  char b[48];
  // An input at 1.5s gives 1.499999999s; the zero padding keeps 5 ns as .000000005.
  std::snprintf(b, sizeof b, "%" PRIu64 ".%09" PRIu64 "s", ns / 1'000'000'000, ns % 1'000'000'000);
  return b;
}

InputRecorder::InputRecorder(Engine& e) : engine_(e), self_(std::make_shared<InputRecorder*>(this)) {
  attach(e.machine());
  // A new board needs its own listeners, so attach runs again here; the restore below keeps the
  // same board and its listeners.
  e.on_restart([self = self_](Machine& m) {
    if (!*self) return;
    InputRecorder& r = **self;
    r.lines_.clear();
    r.uart_.clear();
    r.restart_file();
    r.attach(m);
  });
  // A snapshot loaded into the running board: what came before leads elsewhere.
  e.on_restore([self = self_](Machine&) {
    if (!*self) return;
    InputRecorder& r = **self;
    r.lines_.clear();
    r.uart_.clear();
    r.origin_ = "a snapshot loaded at " + stamp(r.engine_.now()) + " (replay it from that snapshot)";
    r.restart_file();
  });
}

// The listeners own copies of self_ and may outlive the recorder; the null they then find makes
// them return.
InputRecorder::~InputRecorder() { *self_ = nullptr; }

void InputRecorder::attach(Machine& m) {
  Board& b = m.board();
  std::shared_ptr<InputRecorder*> self = self_;
  b.touchscreen.on_input([self](bool down, int x, int y, Time hold) {
    if (!*self) return;
    if (!down) (*self)->add("touch-up");
    else if (hold == kNever) (*self)->add("touch-down " + std::to_string(x) + " " + std::to_string(y));
    else (*self)->add("touch " + std::to_string(x) + " " + std::to_string(y) + " " + hold_text(hold));
  });
  b.keypad.on_input([self](bool down, int code, Time hold) {
    if (!*self) return;
    if (!down) (*self)->add("key-up " + key_text(code));
    else if (hold == kNever) (*self)->add("key-down " + key_text(code));
    else (*self)->add("key " + key_text(code) + " " + hold_text(hold));
  });
  b.push_buttons.on_input([self](bool down, board::PushButtons::Button which, Time hold) {
    if (!*self) return;
    std::string name = button_name(which);
    if (!down) (*self)->add("button-up " + name);
    else if (hold == kNever) (*self)->add("button-down " + name);
    else (*self)->add("button " + name + " " + hold_text(hold));
  });
  b.uart0.on_host_byte([self, &b](std::uint8_t byte) {
    if (!*self || (*self)->engine_.replaying()) return;
    InputRecorder& r = **self;
    // Bytes of an earlier moment go out as their own line before this one starts a new run, which
    // takes its time from its first byte.
    if (!r.uart_.empty() && r.uart_at_ != b.now()) r.flush_uart();
    if (r.uart_.empty()) r.uart_at_ = b.now();
    r.uart_ += static_cast<char>(byte);
  });
}

std::string InputRecorder::header() const {
  return "# Inputs the board received, at absolute virtual times, from " + origin_ +
         ".\n# Replay: s3cev40-sim --script THIS_FILE (with the same --restore, if any) IMAGE\n";
}

void InputRecorder::set_origin(const std::string& origin) {
  origin_ = origin;
  restart_file();
}

void InputRecorder::restart_file() {
  if (path_.empty()) return;
  // Lets go of the old stream before the same path is opened again. When opening fails, file_
  // stays null and recording goes on in memory.
  file_.reset();
  try {
    file_ = std::make_unique<OutputStream>(path_);
  } catch (const OutputFileError& e) {
    error_ = e.what();
    return;
  }
  error_.clear();
  write(header());
  for (const std::string& l : lines_) write(l);
}

void InputRecorder::write(const std::string& text) {
  // Keeps the first error, the one close reports.
  if (file_ && !file_->write(text.data(), text.size()) && error_.empty()) error_ = file_->error();
}

bool InputRecorder::write_to(const std::string& path, std::string* error) {
  path_ = path;
  restart_file();
  if (!file_) {
    if (error) *error = error_;
    return false;
  }
  return true;
}

void InputRecorder::flush_uart() {
  if (uart_.empty()) return;
  std::string text = std::move(uart_);
  // A moved-from string has no set content, so it is emptied by hand.
  uart_.clear();
  std::string line = stamp(uart_at_) + " uart " + quote_script_text(text) + "\n";
  lines_.push_back(line);
  write(line);
}

void InputRecorder::add(const std::string& action) {
  if (engine_.replaying()) return;  // the past's own input, given again
  flush_uart();
  std::string line = stamp(engine_.now()) + " " + action + "\n";
  lines_.push_back(line);
  write(line);
}

// Leaves the recording open: the quit goes into the returned text, not into lines_ or the file.
std::string InputRecorder::script() {
  flush_uart();
  std::string out = header();
  for (const std::string& l : lines_) out += l;
  return out + stamp(engine_.now()) + " quit\n";
}

bool InputRecorder::close() {
  flush_uart();
  if (!file_) return path_.empty();  // none asked for, or it could not be made
  write(stamp(engine_.now()) + " quit\n");
  if (!file_->close() && error_.empty()) error_ = file_->error();
  file_.reset();
  return error_.empty();
}

}  // namespace sim::host
