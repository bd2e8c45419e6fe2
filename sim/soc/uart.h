#pragma once
// One UART channel, as wired on the S3CEV40 to a host terminal at 115200 8N1.
// Each byte takes one frame (start + data + parity + stop bits) at the
// programmed rate MCLK / (16 * (UBRDIV + 1)); it reaches the host when its
// frame ends. Bytes from the host arrive one frame of the terminal's rate
// apart. When the programmed rate is more than 3 % from the terminal's, the
// bytes are garbled both ways. 16-byte FIFOs, or 1-byte holding registers
// without them. IrDA, break, loopback, flow control and DMA are not modelled.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/device.h"
#include "core/signals.h"

namespace sim::soc {

class Uart : public Device {
 public:
  static constexpr std::uint64_t kTerminalRate = 115200;
  static constexpr unsigned kFifoSize = 16;
  static constexpr Time kTerminalFrame = cycles_to_time(10, kTerminalRate);

  // ULCON fields.
  static constexpr Field kWordLength{"WL", 0, 2}, kTwoStopBits{"STOP2", 2}, kParity{"PARITY", 3, 3}, kInfrared{"IR", 6};
  // UCON fields.
  static constexpr Field kRxMode{"RX_MODE", 0, 2}, kTxMode{"TX_MODE", 2, 2}, kBreak{"BREAK", 4},
      kLoopback{"LOOPBACK", 5}, kErrorIrq{"RX_ERR_INT", 6}, kRxTimeout{"RX_TIMEOUT", 7}, kRxLevel{"RX_LEVEL", 8},
      kTxLevel{"TX_LEVEL", 9};
  // UFCON fields; the FIFO resets clear themselves.
  static constexpr Field kFifoEnable{"FIFO", 0}, kRxFifoReset{"RX_RESET", 1}, kTxFifoReset{"TX_RESET", 2},
      kRxTrigger{"RX_TRIGGER", 4, 2}, kTxTrigger{"TX_TRIGGER", 6, 2};
  // UMCON fields.
  static constexpr Field kRts{"RTS", 0}, kAutoFlow{"AFC", 4};
  // UTRSTAT, UERSTAT, UFSTAT and UMSTAT fields.
  static constexpr Field kRxReady{"RX_READY", 0}, kTxEmpty{"TX_EMPTY", 1}, kTxIdle{"TX_IDLE", 2};
  static constexpr Field kOverrun{"OVERRUN", 0}, kParityError{"PARITY", 1}, kFrameError{"FRAME", 2},
      kBreakDetect{"BREAK", 3};
  static constexpr Field kRxCount{"RX_COUNT", 0, 4}, kTxCount{"TX_COUNT", 4, 4}, kRxFull{"RX_FULL", 8},
      kTxFull{"TX_FULL", 9};
  static constexpr Field kCts{"CTS", 0}, kCtsChanged{"DCTS", 4};

  // err_irq may be shared with the other channel: it is only ever pulsed.
  Uart(Context& ctx, std::string name, std::uint32_t base, Line& rx_irq, Line& tx_irq, Line& err_irq);

  // Bytes typed ahead wait for their frame in a bounded queue, as in a
  // terminal program's buffer: a host end asks for the room left and leaves
  // the rest with its sender.
  static constexpr std::size_t kHostQueue = 64 * 1024;

  // Host side. The sink hears each byte as the terminal reads it.
  void set_host_sink(std::function<void(std::uint8_t byte, bool garbled)> sink) { sink_ = std::move(sink); }
  // Queues a byte for the line; false, and the byte dropped, when the queue is full.
  bool host_send(std::uint8_t byte);
  // Told of each byte from the host that the queue took.
  void on_host_byte(std::function<void(std::uint8_t)> f) { host_byte_listeners_.push_back(std::move(f)); }
  std::size_t host_room() const { return kHostQueue - from_host_.size(); }
  bool host_idle() const { return from_host_.empty(); }
  std::uint64_t bytes_sent() const { return sent_; }

  // Programmed bit rate in bit/s, and the length of one frame at it.
  double bit_rate() const;
  Time frame_time() const;

  // A frame on TXD or RXD as a logic analyser would see it, told as it starts.
  struct LineFrame {
    std::uint8_t byte;
    unsigned data_bits;
    int parity;  // the parity bit's level, -1 without one
    unsigned stop_bits;
    Time bit;  // one bit's length
  };
  void on_txd(std::function<void(const LineFrame&)> f) { txd_listeners_.push_back(std::move(f)); }
  void on_rxd(std::function<void(const LineFrame&)> f) { rxd_listeners_.push_back(std::move(f)); }

 private:
  void state(StateIo& io) override;
  static constexpr std::uint32_t kUlcon = 0x00, kUcon = 0x04, kUfcon = 0x08, kUmcon = 0x0c, kUtrstat = 0x10,
                                 kUerstat = 0x14, kUfstat = 0x18, kUmstat = 0x1c, kUtxh = 0x20, kUrxh = 0x24,
                                 kUbrdiv = 0x28;

  bool fifo() const { return latch(kUfcon) & kFifoEnable; }
  std::size_t capacity() const { return fifo() ? kFifoSize : 1; }
  unsigned rx_mode() const { return kRxMode.get(latch(kUcon)); }
  unsigned tx_mode() const { return kTxMode.get(latch(kUcon)); }
  unsigned data_bits() const { return 5 + kWordLength.get(latch(kUlcon)); }
  std::size_t rx_trigger() const { return 4 * (kRxTrigger.get(latch(kUfcon)) + 1); }
  std::size_t tx_trigger() const { return 4 * kTxTrigger.get(latch(kUfcon)); }
  std::uint64_t cycles_per_bit() const { return 16 * (static_cast<std::uint64_t>(latch(kUbrdiv)) + 1); }
  // Within 3 % of the terminal's rate; reports once per rate that is not.
  bool rate_matches();

  void write_ucon(std::uint32_t v);
  void write_ufcon(std::uint32_t v);
  void write_utxh(std::uint8_t byte);
  std::uint32_t read_urxh();
  std::uint32_t read_utrstat() const;
  std::uint32_t read_ufstat() const;
  void start_frame();
  void end_frame();
  void host_frame_end();
  void receive(std::uint8_t byte);
  void rx_timed_out();
  void update_levels();
  void report_once(bool& flag, const std::string& text);

  Line& rx_irq_;
  Line& tx_irq_;
  Line& err_irq_;
  Event tx_end_, rx_end_, rx_timeout_;
  std::deque<std::uint8_t> tx_fifo_, rx_fifo_, from_host_;
  std::uint8_t shifting_ = 0, last_rx_ = 0;
  bool shifting_garbled_ = false, timed_out_ = false;
  std::uint32_t uerstat_ = 0;
  std::uint64_t sent_ = 0;
  std::uint64_t bad_rate_hz_ = 0, bad_rate_cycles_ = 0;  // the rate last reported as garbling
  bool lost_reported_ = false, off_reported_ = false, frame_reported_ = false, host_full_reported_ = false;
  std::function<void(std::uint8_t, bool)> sink_;
  std::vector<std::function<void(const LineFrame&)>> txd_listeners_, rxd_listeners_;
  std::vector<std::function<void(std::uint8_t)>> host_byte_listeners_;
  void tell_txd(std::uint8_t byte);
  void tell_rxd(std::uint8_t byte);
};

}  // namespace sim::soc
