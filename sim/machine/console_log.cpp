/*
 * Stores each UART byte in a bounded ring, and builds up the current line beside it to pick out
 * the first fatal message.
 */
#include "machine/console_log.h"

namespace sim {

void ConsoleLog::append(std::uint8_t byte, bool garbled, Time at) {
  if (line_start_) {
    bytes_.mark(at);
    line_start_ = false;
  }
  bytes_.push(static_cast<char>(byte));
  if (garbled) ++garbled_;
  if (byte == '\n') {
    line_start_ = true;
    line_.clear();
    fatal_line_ = false;
  } else if (line_.size() < kMaxLine) {
    line_.push_back(static_cast<char>(byte));
    // The first message stays; it grows while its line goes on.
    std::size_t found = fatal_.empty() || fatal_line_ ? line_.find(kFatalMark) : std::string::npos;
    if (found != std::string::npos) {
      // Cut afresh at each byte from the mark on, so text before the mark is left out; once the
      // line holds kMaxLine bytes the message stops growing too.
      fatal_ = line_.substr(found);
      fatal_line_ = true;
    }
  }
}

std::string_view ConsoleLog::text() const { return from(first()); }

std::string_view ConsoleLog::from(std::uint64_t from, std::size_t max) const {
  std::span<const char> s = bytes_.from(from, max);
  return {s.data(), s.size()};
}

}  // namespace sim
