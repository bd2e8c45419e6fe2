#pragma once
// What a logic analyser on the board would see, into a value-change dump:
// the LEDs, the seven segments and point, the keypad's interrupt line, the
// push buttons, the touchscreen's pen-down line, UART0's TXD and RXD bit by
// bit, the L3 bus and the interrupt controller's pending lines. Only the
// board's signal objects and listeners are tapped.
#include <memory>
#include <string>

#include "engine/engine.h"
#include "host/trace/vcd.h"

namespace sim::host {

class BoardTrace {
 public:
  // Taps the engine's board, and each board after a restart, whose time
  // then goes on from the dump's last change. Throws std::runtime_error.
  BoardTrace(Engine& e, const std::string& path, VcdWriter::Options options = {});
  void close();
  // The dump so far to the file, once a second of virtual time.
  void keep_up() { vcd_.keep_up(offset_ + board_->now()); }
  const VcdWriter& writer() const { return vcd_; }

 private:
  void declare(Board& b);
  void attach(Board& b);
  void frame(int signal, Time start, const soc::Uart::LineFrame& f);

  VcdWriter vcd_;
  Time offset_ = 0;
  Board* board_ = nullptr;
  struct Ids {
    int led[2], seg[8], eint1, button[2], pen, txd, rxd, l3[3], pending, irq;
  } id_{};
};

}  // namespace sim::host
