#pragma once
// Connections between models: a level line (interrupt request, DMA request)
// and a pin (a wire between an I/O port and a board device).
#include <cstdint>
#include <functional>
#include <vector>

#include "core/state.h"
#include "core/time.h"

namespace sim {

// A one-bit level with listeners, called on every change.
class Line {
 public:
  void set(bool level) {
    if (level == level_) return;
    level_ = level;
    for (auto& f : listeners_) f(level_);
  }
  void raise() { set(true); }
  void lower() { set(false); }
  // An edge-type request: high, then low again.
  void pulse() {
    set(true);
    set(false);
  }
  bool level() const { return level_; }
  void on_change(std::function<void(bool)> f) { listeners_.push_back(std::move(f)); }
  // The level as it was, without telling anyone: the listeners' state comes back with them.
  void state(StateIo& io) { io(level_); }

 private:
  bool level_ = false;
  std::vector<std::function<void(bool)>> listeners_;
};

// A peripheral's DMA request to the DMA controller, with the handshake's
// other signals: the controller tells how many more units it moves before it
// interrupts (so that a peripheral that works in batches never runs past that
// moment), and the peripheral brings what it does lazily up to now before the
// controller's registers are read or written, and says when it next may
// (the controller's current addresses and count move then). A peripheral
// with a batch of requests that would each be served at once may have them
// served in one burst: the controller moves halfword units between memory
// and the peripheral's FIFO register, for as many units as it would move one
// by one with nothing between them that anyone could see.
class DmaRequest : public Line {
 public:
  static constexpr std::uint64_t kNoInterrupt = ~0ull;
  std::uint64_t units_before_interrupt() const { return units_ ? units_() : kNoInterrupt; }
  void sync() {
    if (sync_) sync_();
  }
  Time next_lazy_request() const { return next_ ? next_() : kNever; }
  void set_units_before_interrupt(std::function<std::uint64_t()> f) { units_ = std::move(f); }
  void set_sync(std::function<void()> f) { sync_ = std::move(f); }
  void set_next_lazy_request(std::function<Time()> f) { next_ = std::move(f); }

  struct Burst {
    std::uint32_t fifo;  // the peripheral's FIFO register
    bool to_fifo;        // out of memory into the FIFO, or the other way
  };
  // Units a burst may move now; 0: each request is to be served by itself.
  std::uint64_t burst_room(const Burst& b) const { return room_ ? room_(b) : 0; }
  // Moves `n` units (no more than the room): out of memory into `samples`,
  // or out of `samples` into memory.
  void burst(const Burst& b, std::uint16_t* samples, std::uint64_t n) { burst_(b, samples, n); }
  void set_burst(std::function<std::uint64_t(const Burst&)> room,
                 std::function<void(const Burst&, std::uint16_t*, std::uint64_t)> move) {
    room_ = std::move(room);
    burst_ = std::move(move);
  }

 private:
  std::function<std::uint64_t()> units_;
  std::function<void()> sync_;
  std::function<Time()> next_;
  std::function<std::uint64_t(const Burst&)> room_;
  std::function<void(const Burst&, std::uint16_t*, std::uint64_t)> burst_;
};

// A wire between a port pin and the board. The port drives it when the pin
// is an output; otherwise a device may drive it, or it floats to the pull-up
// level (high; an undriven pin without pull-up also reads high here).
class Pin {
 public:
  // Port side.
  void port_drive(bool enabled, bool level) {
    port_enabled_ = enabled;
    port_level_ = level;
    update();
  }
  // Board side.
  void drive(bool level) {
    ext_driven_ = true;
    ext_level_ = level;
    update();
  }
  void release() {
    ext_driven_ = false;
    update();
  }

  bool level() const { return level_; }
  bool driven_by_port() const { return port_enabled_; }
  void on_change(std::function<void(bool)> f) { listeners_.push_back(std::move(f)); }
  void state(StateIo& io) { io(port_enabled_, port_level_, ext_driven_, ext_level_, level_); }

 private:
  void update() {
    bool l = port_enabled_ ? port_level_ : (ext_driven_ ? ext_level_ : true);
    if (l == level_) return;
    level_ = l;
    for (auto& f : listeners_) f(level_);
  }
  bool port_enabled_ = false, port_level_ = true;
  bool ext_driven_ = false, ext_level_ = true;
  bool level_ = true;
  std::vector<std::function<void(bool)>> listeners_;
};

}  // namespace sim
