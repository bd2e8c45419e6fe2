/*
 * Records the board's signals as timed value changes. The constructor declares each signal once,
 * then attach() writes the present levels and installs listeners that pass on later changes. After
 * an engine restart only attach() runs again, on the new board, and the ids from declare() stay in
 * use. Times written are the board's own time plus offset_, which keeps one time scale across
 * boards.
 */
#include "host/trace/board_trace.h"

namespace sim::host {

namespace {
// Latch bit of a, b, c, d, e, f, g and the point; a segment is lit when its bit is 0.
constexpr int kSegBit[8] = {7, 6, 5, 3, 2, 0, 1, 4};
constexpr const char* kSegName[8] = {"a", "b", "c", "d", "e", "f", "g", "dp"};
}  // namespace

BoardTrace::BoardTrace(Engine& e, const std::string& path, VcdWriter::Options options) : vcd_(path, options) {
  declare(e.board());
  attach(e.board());
  e.on_restart([this](Machine& m) {
    // Must come before attach(), which already writes with the new offset: if the last change was
    // at 5000, time 20 on the new board is written as 5020.
    offset_ = vcd_.last();
    attach(m.board());
  });
}

void BoardTrace::declare(Board& b) {
  using board::Leds;
  id_.led[0] = vcd_.declare("leds", "left", 1, b.leds.lit(Leds::Led::kLeft));
  id_.led[1] = vcd_.declare("leds", "right", 1, b.leds.lit(Leds::Led::kRight));
  // The shift binds tighter than the &, and the negation turns the active-low latch into 1 for
  // lit: latch 0x7F has only bit 7 clear, so only segment "a" is 1.
  for (int i = 0; i < 8; ++i) id_.seg[i] = vcd_.declare("segs", kSegName[i], 1, !(b.segs.latch() >> kSegBit[i] & 1));
  id_.eint1 = vcd_.declare("keypad", "eint1_n", 1, b.ports.pin('G', 1).level());
  id_.button[0] = vcd_.declare("buttons", "left_n", 1, b.ports.pin('G', 6).level());
  id_.button[1] = vcd_.declare("buttons", "right_n", 1, b.ports.pin('G', 7).level());
  id_.pen = vcd_.declare("touch", "pen_down_n", 1, b.ports.pin('G', 2).level());
  id_.txd = vcd_.declare("uart0", "txd", 1, 1);
  id_.rxd = vcd_.declare("uart0", "rxd", 1, 1);
  id_.l3[0] = vcd_.declare("l3", "mode", 1, b.ports.pin('B', 4).level());
  id_.l3[1] = vcd_.declare("l3", "clock", 1, b.ports.pin('B', 5).level());
  id_.l3[2] = vcd_.declare("l3", "data", 1, b.ports.pin('A', 9).level());
  id_.pending = vcd_.declare("intc", "intpnd", soc::Intc::kSources, b.intc.pending());
  id_.irq = vcd_.declare("intc", "irq", 1, b.intc.irq().level());
}

void BoardTrace::attach(Board& b) {
  board_ = &b;
  auto now = [this, &b] { return offset_ + b.now(); };
  // The level is written at once because a new board's pin may differ from the dump's last value.
  // The listeners outlive this call, so they hold `now` and `id` by copy; `now` in turn refers to
  // the board itself.
  auto pin = [this, now](Pin& p, int id) {
    vcd_.change(id, now(), p.level());
    p.on_change([this, now, id](bool level) { vcd_.change(id, now(), level); });
  };
  using board::Leds;
  vcd_.change(id_.led[0], now(), b.leds.lit(Leds::Led::kLeft));
  vcd_.change(id_.led[1], now(), b.leds.lit(Leds::Led::kRight));
  b.leds.on_change([this, now](Leds::Led l, bool lit) { vcd_.change(id_.led[l == Leds::Led::kLeft ? 0 : 1], now(), lit); });
  // Takes the whole latch and reports all eight segments, so the same code serves for the first
  // state and for each later change.
  auto segs = [this, now](std::uint8_t latch) {
    for (int i = 0; i < 8; ++i) vcd_.change(id_.seg[i], now(), !(latch >> kSegBit[i] & 1));
  };
  segs(b.segs.latch());
  b.segs.on_change(segs);
  pin(b.ports.pin('G', 1), id_.eint1);
  pin(b.ports.pin('G', 6), id_.button[0]);
  pin(b.ports.pin('G', 7), id_.button[1]);
  pin(b.ports.pin('G', 2), id_.pen);
  pin(b.ports.pin('B', 4), id_.l3[0]);
  pin(b.ports.pin('B', 5), id_.l3[1]);
  pin(b.ports.pin('A', 9), id_.l3[2]);
  vcd_.change(id_.txd, now(), 1);
  vcd_.change(id_.rxd, now(), 1);
  b.uart0.on_txd([this, now](const soc::Uart::LineFrame& f) { frame(id_.txd, now(), f); });
  b.uart0.on_rxd([this, now](const soc::Uart::LineFrame& f) { frame(id_.rxd, now(), f); });
  vcd_.change(id_.pending, now(), b.intc.pending());
  b.intc.on_pending([this, now](std::uint32_t p) { vcd_.change(id_.pending, now(), p); });
  vcd_.change(id_.irq, now(), b.intc.irq().level());
  const_cast<Line&>(b.intc.irq()).on_change([this, now](bool high) { vcd_.change(id_.irq, now(), high); });
}

// Start bit, data bits from the lowest, parity, stop bits: the line idles high.
void BoardTrace::frame(int signal, Time start, const soc::Uart::LineFrame& f) {
  // Each bit lasts f.bit, and a negative parity means no parity bit. Byte 0x41 with 8 data bits
  // and no parity gives 0 at start, then 1,0,0,0,0,0,1,0 at 1 to 8 bit times, and 1 at 9. The line
  // stays high from there, so the number of stop bits does not matter here.
  Time t = start;
  vcd_.change(signal, t, 0);
  for (unsigned i = 0; i < f.data_bits; ++i) vcd_.announce(signal, t += f.bit, f.byte >> i & 1);
  if (f.parity >= 0) vcd_.announce(signal, t += f.bit, static_cast<std::uint32_t>(f.parity));
  vcd_.announce(signal, t + f.bit, 1);
}

void BoardTrace::close() { vcd_.close(offset_ + board_->now()); }

}  // namespace sim::host
