#pragma once
// UART0 as a terminal at the end of the line sees it: bytes sent at the
// terminal's line rate, and every byte received stamped with the virtual time
// at which its frame ended.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"

namespace harness {

class Serial {
 public:
  struct Byte {
    Time at;
    std::uint8_t value;
    bool garbled;  // sent at a rate or frame the terminal does not use
  };

  // Records from now on.
  explicit Serial(Harness& h);

  // Queued at the terminal; they reach the board one frame time apart.
  void send(const std::string& bytes);
  void send(std::uint8_t byte);

  const std::vector<Byte>& bytes() const { return log_->bytes; }
  std::size_t size() const { return log_->bytes.size(); }
  // Received text from index `from` on.
  std::string text(std::size_t from = 0) const;
  // Virtual time at which byte `index` arrived.
  Time time_of(std::size_t index) const { return log_->bytes.at(index).at; }

  // Waits until `s` has arrived at or after index `from`; its index, or
  // nullopt (and a test failure with the log) when `timeout` passed first.
  std::optional<std::size_t> wait_for(const std::string& s, Time timeout, std::size_t from = 0);
  // The next whole line after the last one taken (without its '\n'), or
  // nullopt (and a failure) on time-out.
  std::optional<std::string> wait_line(Time timeout);
  // Skips what has arrived so far: wait_line starts after it.
  void skip_all() { line_cursor_ = size(); }

 private:
  struct Log {
    std::vector<Byte> bytes;
  };
  Harness& h_;
  std::shared_ptr<Log> log_ = std::make_shared<Log>();  // the board's listener outlives this object
  std::size_t line_cursor_ = 0;
};

}  // namespace harness
