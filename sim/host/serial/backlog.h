#pragma once
// Output that a non-blocking descriptor could not take yet. Bounded: a client
// that stops reading loses output, as a terminal that cannot keep up with a
// line without flow control would, instead of the simulator growing or stalling.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <sys/types.h>

namespace sim::host {

class Backlog {
 public:
  static constexpr std::size_t kLimit = 64 * 1024;

  // Queues a byte; false when it was dropped because the backlog is full.
  bool push(std::uint8_t b) {
    if (bytes_.size() - head_ >= kLimit) return false;
    bytes_.push_back(static_cast<char>(b));
    return true;
  }
  // Hands the queue to `send` (a non-blocking write returning bytes taken,
  // or -1 with errno) until it is empty or `send` takes no more. False when
  // `send` failed with something else than "try again".
  bool drain(const std::function<ssize_t(const char*, std::size_t)>& send);
  void clear() {
    bytes_.clear();
    head_ = 0;
  }
  bool empty() const { return head_ == bytes_.size(); }

 private:
  std::string bytes_;
  std::size_t head_ = 0;
};

}  // namespace sim::host
