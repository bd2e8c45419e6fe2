#pragma once
// UART0 as the host terminal sees it, one per board: the bytes the board
// sent (the last kKept of them), where each line began and at what virtual
// time, and the firmware's fatal-trap message once it printed one. The
// program's exit status, the script's console verbs, the test harness and
// the web page all read this one log.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/ring.h"
#include "core/state.h"
#include "core/time.h"

namespace sim {

class ConsoleLog {
 public:
  // A board left running for days, or a console flooded, does not fill the
  // host's memory: the last kKept bytes, the starts of the last kLinesKept lines.
  static constexpr std::size_t kKept = 16u << 20, kLinesKept = 64u << 10;
  // What starts the firmware's fatal-trap message ("*** ERROR FATAL: ejecutando isr_...").
  static constexpr std::string_view kFatalMark = "*** ERROR FATAL";
  static constexpr std::size_t kMaxLine = 256;  // of a fatal message kept

  using Line = Ring<char, Time>::Mark;  // index of the line's first byte, and its time

  // A byte that left the line at virtual time `at`; `garbled` when sent at a
  // rate or frame the terminal does not use.
  void append(std::uint8_t byte, bool garbled, Time at);

  // The bytes kept: those from index first() to end().
  std::string_view text() const;
  std::uint64_t first() const { return bytes_.first(); }
  std::uint64_t end() const { return bytes_.end(); }
  // Kept bytes from index `from` on (the oldest kept, if `from` is older), at most `max`.
  std::string_view from(std::uint64_t from, std::size_t max = static_cast<std::size_t>(-1)) const;
  // The line holding byte `from`, then each line begun before `to`.
  std::vector<Line> lines(std::uint64_t from, std::uint64_t to) const { return bytes_.marks(from, to); }
  std::size_t garbled() const { return garbled_; }

  // The count of bytes, the line going on and the fatal message; the bytes
  // themselves stay the host's, so a restored log starts empty at that count.
  void state(StateIo& io) {
    std::uint64_t count = bytes_.end();
    io(count, garbled_, line_start_, line_, fatal_, fatal_line_);
    if (io.loading()) bytes_.restart_at(count);
  }

  // The fatal-trap message as far as its line went, or empty.
  const std::string& fatal() const { return fatal_; }

 private:
  Ring<char, Time> bytes_{kKept, kLinesKept};
  std::size_t garbled_ = 0;
  bool line_start_ = true;
  std::string line_;  // the line going on, up to kMaxLine
  std::string fatal_;
  bool fatal_line_ = false;  // the line going on holds the fatal message
};

}  // namespace sim
