/*
 * Models a serial port wired to a terminal on the host. A byte written to UTXH waits in tx_fifo_,
 * moves to shifting_ when the line is free, and reaches the sink when its frame time has passed.
 * Host bytes queue in from_host_, arrive one terminal frame apart and wait in rx_fifo_ for URXH.
 * With the FIFOs off, the same two queues serve as holding registers. Interrupts are either pulsed
 * at the moment of a change or held as levels, which update_levels recomputes after a queue or
 * mode changes.
 */
#include "soc/uart.h"

#include <cmath>
#include <cstdlib>
#include <utility>

namespace sim::soc {

namespace {
// What a receiver at the wrong rate makes of a byte: deterministic, never the byte itself.
std::uint8_t garble(std::uint8_t b) { return static_cast<std::uint8_t>(~b); }

constexpr std::uint32_t kFirstParityCode = 4;  // PARITY 0xx sends no parity bit
constexpr Field kData{"DATA", 0, 8}, kDivisor{"UBRDIV", 0, 16};
}  // namespace

void Uart::state(StateIo& io) {
  io(tx_end_, rx_end_, rx_timeout_, tx_fifo_, rx_fifo_, from_host_, shifting_, last_rx_, shifting_garbled_, timed_out_,
     uerstat_, sent_, bad_rate_hz_, bad_rate_cycles_, lost_reported_, off_reported_, frame_reported_,
     host_full_reported_);
}

Uart::Uart(Context& ctx, std::string name, std::uint32_t base, Line& rx_irq, Line& tx_irq, Line& err_irq)
    : Device(ctx, std::move(name), base, 0x2c), rx_irq_(rx_irq), tx_irq_(tx_irq), err_irq_(err_irq),
      tx_end_(ctx.sched, [this] { end_frame(); }), rx_end_(ctx.sched, [this] { host_frame_end(); }),
      rx_timeout_(ctx.sched, [this] { rx_timed_out(); }) {
  define({
      {.name = "ULCON",
       .offset = kUlcon,
       .fields = {kWordLength, kTwoStopBits, kParity, kInfrared},
       .write =
           [this](std::uint32_t v) {
             if (v & kInfrared) unmodelled("ULCON infrared mode is not modelled: the line stays a plain UART");
             // A new line format lets end_frame report a wrong character length once more.
             frame_reported_ = false;
           }},
      {.name = "UCON",
       .offset = kUcon,
       .fields = {kRxMode, kTxMode, kBreak, kLoopback, kErrorIrq, kRxTimeout, kRxLevel, kTxLevel},
       .write = [this](std::uint32_t v) { write_ucon(v); }},
      {.name = "UFCON",
       .offset = kUfcon,
       .writable = bits({kFifoEnable, kRxTrigger, kTxTrigger}),
       .fields = {kFifoEnable, kRxFifoReset, kTxFifoReset, kRxTrigger, kTxTrigger},
       .write = [this](std::uint32_t v) { write_ufcon(v); }},
      {.name = "UMCON",
       .offset = kUmcon,
       .fields = {kRts, kAutoFlow},
       .write =
           [this](std::uint32_t v) {
             if (v & kAutoFlow)
               unmodelled("UMCON auto flow control is not modelled: the terminal never holds the line");
           }},
      {.name = "UTRSTAT",
       .offset = kUtrstat,
       .reset = kTxEmpty | kTxIdle,
       .access = RO,
       .fields = {kRxReady, kTxEmpty, kTxIdle},
       .read = [this] { return read_utrstat(); },
       .holds = until_event},
      // Reading the error status clears it.
      {.name = "UERSTAT",
       .offset = kUerstat,
       .access = RO,
       .fields = {kOverrun, kParityError, kFrameError, kBreakDetect},
       .read = [this] { return std::exchange(uerstat_, 0u); }},
      {.name = "UFSTAT",
       .offset = kUfstat,
       .access = RO,
       .fields = {kRxCount, kTxCount, kRxFull, kTxFull},
       .read = [this] { return read_ufstat(); },
       .holds = until_event},
      {.name = "UMSTAT", .offset = kUmstat, .access = RO, .fields = {kCts, kCtsChanged}},
      {.name = "UTXH",
       .offset = kUtxh,
       .access = WO,
       .writable = kWholeWord,
       .fields = {kData},
       .write = [this](std::uint32_t v) { write_utxh(static_cast<std::uint8_t>(v)); }},
      {.name = "URXH", .offset = kUrxh, .access = RO, .fields = {kData}, .read = [this] { return read_urxh(); }},
      {.name = "UBRDIV", .offset = kUbrdiv, .fields = {kDivisor}},
  });
}

double Uart::bit_rate() const {
  return static_cast<double>(ctx_.mclk.hz()) / static_cast<double>(cycles_per_bit());
}

// Counts the start bit, data, optional parity and stop bits: 8N1 is 1 + 8 + 0 + 1 = 10 bits, 8
// data bits with parity and two stop bits 12. The caller schedules with the result, so later ULCON
// writes leave a frame under way alone.
Time Uart::frame_time() const {
  std::uint32_t ulcon = latch(kUlcon);
  unsigned bits = 1 + data_bits() + (kParity.get(ulcon) >= kFirstParityCode ? 1 : 0) + ((ulcon & kTwoStopBits) ? 2 : 1);
  return ctx_.mclk.cycles(bits * cycles_per_bit());
}

bool Uart::rate_matches() {
  auto ideal = static_cast<std::int64_t>(kTerminalRate * cycles_per_bit());
  auto hz = static_cast<std::int64_t>(ctx_.mclk.hz());
  // Accepts 3 % either way, in integers. With 528 cycles per bit the ideal clock is 115200 * 528 =
  // 60825600 Hz: 60 MHz is 1.4 % off and passes, 66 MHz is 8.5 % off and fails.
  if (std::llabs(hz - ideal) * 100 <= 3 * ideal) return true;
  // This runs for each frame, so a bad pair of clock and divisor is reported only when it differs
  // from the last one reported.
  if (bad_rate_hz_ != ctx_.mclk.hz() || bad_rate_cycles_ != cycles_per_bit()) {
    bad_rate_hz_ = ctx_.mclk.hz();
    bad_rate_cycles_ = cycles_per_bit();
    guest_error("at " + std::to_string(std::lround(bit_rate())) + " bit/s (MCLK " + std::to_string(ctx_.mclk.hz()) +
                " Hz, UBRDIV " + std::to_string(latch(kUbrdiv)) +
                "): the 115200 terminal reads garbage, and its bytes arrive garbled");
  }
  return false;
}

void Uart::report_once(bool& flag, const std::string& text) {
  if (flag) return;
  flag = true;
  guest_error(text + " (reported once until UCON or UFCON is written)");
}

void Uart::write_ucon(std::uint32_t v) {
  lost_reported_ = off_reported_ = false;
  if (rx_mode() >= 2 || tx_mode() >= 2) unmodelled("UCON " + hex(v) + ": DMA transfer modes are not modelled");
  if (v & kBreak) unmodelled("UCON send-break is not modelled");
  if (v & kLoopback) unmodelled("UCON loopback is not modelled: bytes still go to the terminal");
  // Comes last so that a switch to level mode raises the line at once if its condition already
  // holds.
  update_levels();
}

void Uart::write_ufcon(std::uint32_t v) {
  if (v & kRxFifoReset) rx_fifo_.clear();
  // Drops only waiting bytes; the one in shifting_ still finishes its frame.
  if (v & kTxFifoReset) tx_fifo_.clear();
  lost_reported_ = off_reported_ = false;
  update_levels();
}

void Uart::write_utxh(std::uint8_t byte) {
  if (tx_mode() == 0) {
    report_once(off_reported_, "UTXH written with the transmitter off (UCON): bytes dropped");
    return;
  }
  // The two modes lose different bytes: a full FIFO refuses the new one, while the holding
  // register gives up the old one for it.
  if (tx_fifo_.size() >= capacity()) {
    if (fifo()) {
      report_once(lost_reported_, "UTXH written with the transmit FIFO full: the byte is lost");
      return;
    }
    report_once(lost_reported_, "UTXH written before the holding register emptied: the waiting byte is lost");
    tx_fifo_.clear();
  }
  tx_fifo_.push_back(byte);
  // On an idle line the byte leaves the queue at once, so without FIFO a second write can follow
  // directly and wait its turn.
  start_frame();
  update_levels();
}

void Uart::start_frame() {
  // Called after a write and at the end of a frame; a busy line or an empty queue leaves nothing
  // to do.
  if (tx_end_.pending() || tx_fifo_.empty()) return;
  std::size_t before = tx_fifo_.size();
  shifting_ = tx_fifo_.front();
  tx_fifo_.pop_front();
  // Settled at the start of the frame, so a clock change while it is being sent does not alter the
  // outcome.
  shifting_garbled_ = !rate_matches();
  tx_end_.schedule_in(frame_time());
  tell_txd(shifting_);
  // Pulse requests: without FIFO the holding register has emptied; with it, the count fell to the trigger.
  bool request = fifo() ? before > tx_trigger() && tx_fifo_.size() <= tx_trigger() : true;
  // In FIFO mode only the step across the trigger pulses: with a trigger of 4, going from 5 to 4
  // does and from 4 to 3 does not. Level mode is left to update_levels.
  if (request && tx_mode() == 1 && !(latch(kUcon) & kTxLevel)) tx_irq_.pulse();
}

void Uart::end_frame() {
  bool garbled = shifting_garbled_;
  std::uint8_t b = garbled ? garble(shifting_) : shifting_;
  if (data_bits() != 8) {
    if (!frame_reported_) guest_error("sends " + std::to_string(data_bits()) + "-bit characters to an 8N1 terminal");
    frame_reported_ = true;
    // With 7 data bits 0xff << 7 sets bit 7, so 0x41 arrives as 0xc1.
    b = static_cast<std::uint8_t>(b | (0xff << data_bits()));  // the terminal reads the stop bit as the top bits
    garbled = true;
  }
  ++sent_;
  if (sink_) sink_(b, garbled);
  // The next byte must leave the queue before the levels are computed, or they would still count
  // it as waiting.
  start_frame();
  update_levels();
}

// Returns false when the byte is dropped. A byte stays in from_host_ until its frame ends, so the
// one on the wire counts towards the limit and is always the front.
bool Uart::host_send(std::uint8_t byte) {
  if (from_host_.size() >= kHostQueue) {
    if (!host_full_reported_)
      ctx_.diag.report(Diagnostics::Category::kEvent, name(), "the terminal's input queue is full: bytes from the host are dropped");
    host_full_reported_ = true;
    return false;
  }
  from_host_.push_back(byte);
  for (auto& f : host_byte_listeners_) f(byte);
  if (!rx_end_.pending()) {
    rx_end_.schedule_in(kTerminalFrame);
    tell_rxd(byte);
  }
  return true;
}

// The event is armed only while from_host_ holds a byte, so front() is valid here. The next frame
// is armed before the byte is delivered, which keeps frames back to back.
void Uart::host_frame_end() {
  std::uint8_t b = from_host_.front();
  from_host_.pop_front();
  if (!from_host_.empty()) {
    rx_end_.schedule_in(kTerminalFrame);
    tell_rxd(from_host_.front());
  }
  receive(b);
}

void Uart::tell_txd(std::uint8_t byte) {
  if (txd_listeners_.empty()) return;
  // ULCON: parity in bits 5..3 (1xx: odd, even, forced 1, forced 0), two stop bits with bit 2.
  std::uint32_t ulcon = latch(kUlcon);
  // -1 tells the listeners that the frame has no parity bit.
  int parity = -1;
  if (ulcon & 0x20) {
    // Only the data bits actually sent are counted. 0x41 has two ones, so odd parity sends 1 and
    // even parity 0.
    unsigned ones = static_cast<unsigned>(__builtin_popcount(byte & ((1u << data_bits()) - 1)));
    switch (ulcon >> 3 & 3) {
      case 0: parity = (ones & 1) ? 0 : 1; break;  // odd
      case 1: parity = (ones & 1) ? 1 : 0; break;  // even
      case 2: parity = 1; break;
      default: parity = 0; break;
    }
  }
  // Listeners get the byte as written and the real bit time, not the garbled form that the sink
  // may see.
  LineFrame f{byte, data_bits(), parity, (ulcon & 4) ? 2u : 1u, ctx_.mclk.cycles(cycles_per_bit())};
  for (auto& l : txd_listeners_) l(f);
}

// The terminal sends 8N1 at its own rate.
void Uart::tell_rxd(std::uint8_t byte) {
  LineFrame f{byte, 8, -1, 1, cycles_to_time(1, kTerminalRate)};
  for (auto& l : rxd_listeners_) l(f);
}

void Uart::receive(std::uint8_t byte) {
  if (rx_mode() == 0) {
    report_once(off_reported_, "byte from the terminal with the receiver off (UCON): dropped");
    return;
  }
  if (!rate_matches()) byte = garble(byte);
  // Masking follows garbling, so inverted top bits cannot leak into a shorter character: with 7
  // data bits 0xc1 is stored as 0x41.
  byte = static_cast<std::uint8_t>(byte & ((1u << data_bits()) - 1));
  std::size_t before = rx_fifo_.size();
  // On overrun a full FIFO keeps its contents and loses the new byte, whereas the holding register
  // loses the old one. Both set the sticky overrun bit, which a UERSTAT read clears.
  if (before >= capacity()) {
    uerstat_ |= kOverrun;
    if (latch(kUcon) & kErrorIrq) err_irq_.pulse();
    guest_error("receive overrun: a byte from the terminal is lost");
    if (fifo()) return;
    rx_fifo_.clear();  // the holding register takes the new byte
  }
  rx_fifo_.push_back(byte);
  timed_out_ = false;
  // Re-armed by each byte stored, so it runs out three frame times after the last one.
  if (fifo() && (latch(kUcon) & kRxTimeout)) rx_timeout_.schedule_in(3 * frame_time());
  // Pulses only on reaching the trigger: with a trigger of 4, going from 3 to 4 does and from 4 to
  // 5 does not.
  bool request = fifo() ? before < rx_trigger() && rx_fifo_.size() >= rx_trigger() : true;
  if (request && rx_mode() == 1 && !(latch(kUcon) & kRxLevel)) rx_irq_.pulse();
  update_levels();
}

void Uart::rx_timed_out() {
  // Draining the FIFO or changing the mode does not cancel the event, so the conditions are tested
  // again when it fires.
  if (rx_fifo_.empty() || !fifo() || !(latch(kUcon) & kRxTimeout)) return;
  timed_out_ = true;
  if (rx_mode() == 1 && !(latch(kUcon) & kRxLevel)) rx_irq_.pulse();
  update_levels();
}

std::uint32_t Uart::read_urxh() {
  if (rx_fifo_.empty()) {
    guest_error("URXH read with nothing received");
    return last_rx_;
  }
  last_rx_ = rx_fifo_.front();
  rx_fifo_.pop_front();
  // The timeout condition lasts until the FIFO is drained, not just until the first read.
  if (rx_fifo_.empty()) timed_out_ = false;
  update_levels();
  return last_rx_;
}

// While the last byte is being shifted out, the transmitter is already empty but not yet idle.
std::uint32_t Uart::read_utrstat() const {
  return (rx_fifo_.empty() ? 0 : kRxReady.mask()) | (tx_fifo_.empty() ? kTxEmpty.mask() : 0) |
         (tx_fifo_.empty() && !tx_end_.pending() ? kTxIdle.mask() : 0);
}

std::uint32_t Uart::read_ufstat() const {
  if (!fifo()) return 0;
  // A full FIFO's 4-bit count wraps to 0; the full bit tells.
  auto rx = static_cast<std::uint32_t>(rx_fifo_.size()), tx = static_cast<std::uint32_t>(tx_fifo_.size());
  return kRxCount.put(rx) | kTxCount.put(tx) | (rx == kFifoSize ? kRxFull.mask() : 0) |
         (tx == kFifoSize ? kTxFull.mask() : 0);
}

// Recomputes both lines from the present state, so repeated calls do no harm; a line in pulse mode
// or switched off is set low. With a receive trigger of 8 and 3 bytes waiting, the request stays
// low until the timeout, then holds until the third byte is read or a new one arrives.
void Uart::update_levels() {
  std::uint32_t ucon = latch(kUcon);
  bool rx_cond = fifo() ? rx_fifo_.size() >= rx_trigger() || (timed_out_ && !rx_fifo_.empty()) : !rx_fifo_.empty();
  bool tx_cond = fifo() ? tx_fifo_.size() <= tx_trigger() : tx_fifo_.empty();
  rx_irq_.set(rx_mode() == 1 && (ucon & kRxLevel) && rx_cond);
  tx_irq_.set(tx_mode() == 1 && (ucon & kTxLevel) && tx_cond);
}

}  // namespace sim::soc
