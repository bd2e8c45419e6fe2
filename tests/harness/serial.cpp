/*
 * Plays the terminal on UART0: received bytes are logged with their virtual time, and waits search
 * that log while the board runs. Line reading keeps a cursor, so successive calls take successive
 * lines.
 */
#include "serial.h"

#include <cstdio>

namespace harness {

Serial::Serial(Harness& h) : h_(h) {
  // Held weakly, so once the Serial is destroyed the listener finds no log and drops the byte.
  std::weak_ptr<Log> log = log_;
  sim::Board& board = h.board();
  h.machine().on_uart0([log, &board](std::uint8_t b, bool garbled) {
    if (auto l = log.lock()) l->bytes.push_back(Byte{board.now(), b, garbled});
  });
}

void Serial::send(const std::string& bytes) {
  for (char c : bytes) send(static_cast<std::uint8_t>(c));
}

void Serial::send(std::uint8_t byte) { h_.board().uart0.host_send(byte); }

std::string Serial::text(std::size_t from) const {
  std::string s;
  for (std::size_t i = from; i < log_->bytes.size(); ++i) s.push_back(static_cast<char>(log_->bytes[i].value));
  return s;
}

std::optional<std::size_t> Serial::wait_for(const std::string& s, Time timeout, std::size_t from) {
  std::size_t at = std::string::npos;
  auto found = [&] {
    at = text(from).find(s);
    return at != std::string::npos;
  };
  if (!h_.run_until(found, timeout, on_uart0(s))) return std::nullopt;
  // `at` counts from `from`: a match at 3 when searching from 10 is index 13.
  return from + at;
}

std::optional<std::string> Serial::wait_line(Time timeout) {
  std::optional<std::size_t> end = wait_for("\n", timeout, line_cursor_);
  if (!end) return std::nullopt;
  std::string line = text(line_cursor_).substr(0, *end - line_cursor_);
  // Steps past the newline; on a time-out the cursor stays, so a partial line can still be read
  // later.
  line_cursor_ = *end + 1;
  return line;
}

}  // namespace harness
