#pragma once
// IIS controller: the serial audio interface to the codec. While the
// interface is enabled it moves one stereo frame per frame period (MCLK /
// (prescaler A + 1) / 256 or 384) through 8-halfword transmit and receive
// FIFOs, and in DMA access mode asks BDMA0 for what it needs. Fed by DMA,
// frames are moved in batches: each at its own time, all of them before any
// access to the controller or the DMA registers, and a batch never runs past
// the moment the DMA interrupts; while they only carry samples in one
// direction, the DMA moves a batch's samples in one burst.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/device.h"
#include "core/signals.h"
#include "core/tick_clock.h"

namespace sim::soc {

// One frame on the serial data lines: the left sample, then the right.
struct AudioFrame {
  std::int16_t left = 0, right = 0;
  bool operator==(const AudioFrame&) const = default;
};

// How the frames are clocked, as the codec sees the IIS lines.
struct IisClocking {
  double frame_hz = 0;        // LRCK
  double codec_clock_hz = 0;  // CODECLK, from prescaler B
  unsigned fs = 256;          // codec clock per frame as IISMOD sets it
  bool msb_justified = false;
  unsigned bits = 16;  // per channel
  Time at = 0;         // the frame's LRCK edge, in virtual time
  void state(StateIo& io) { io(frame_hz, codec_clock_hz, fs, msb_justified, bits, at); }
};

// The board's connection to the codec: serial data out and in, one call per
// frame in transmit (receive) mode.
struct IisLink {
  std::function<void(const IisClocking&, AudioFrame)> transmit;
  std::function<AudioFrame(const IisClocking&)> receive;
};

class Iis : public Device {
 public:
  static constexpr std::uint32_t kBase = 0x01d18000;
  static constexpr std::size_t kFifoDepth = 8;

  // `dma_request` is BDMA0's IIS request input.
  Iis(Context& ctx, DmaRequest& dma_request);
  // Frames moved at most in one batch.
  static constexpr std::uint64_t kBatchFrames = 256;

  void connect(IisLink link) { link_ = std::move(link); }

  // Host side.
  bool running() const { return running_; }
  IisClocking clocking() const;
  std::size_t tx_count() const { return tx_.size(); }
  std::size_t rx_count() const { return rx_.size(); }
  std::uint64_t frames() const { return frames_; }
  std::uint64_t tx_underruns() const { return tx_underruns_; }
  std::uint64_t rx_overruns() const { return rx_overruns_; }

 private:
  void state(StateIo& io) override;
  void control_changed();
  void on_event();
  void catch_up(Time t);
  std::uint64_t frames_due(Time t) const;
  std::uint64_t burst(Time t);
  void frame(Time at);
  void schedule_next();
  Time frame_time(std::uint64_t k) const { return frames_clock_.edge(k); }
  std::uint64_t batch_frames() const;
  void sync() override { catch_up(now()); }
  std::uint64_t frame_cycles() const;
  void update_dma();
  void check_mode();
  std::uint32_t read_con() const;
  std::uint32_t read_fcon() const;
  Time next_channel_change() const;
  void write_fifo(std::uint32_t v);
  std::uint32_t read_fifo();

  DmaRequest& dma_request_;
  IisLink link_;
  Event frame_event_;
  std::deque<std::uint16_t> tx_, rx_;
  std::vector<std::uint16_t> burst_;  // the samples of a burst
  bool tx_load_pending_ = false;  // a frame waits for the transmit FIFO
  bool running_ = false, catching_up_ = false;
  std::uint64_t anchors_ = 0;     // times the interface was (re)started
  TickClock frames_clock_;        // frame k is due at the end of its tick k
  std::uint64_t k_ = 0;
  Time last_frame_ = 0;
  std::uint64_t frames_ = 0, tx_underruns_ = 0, rx_overruns_ = 0;
  std::uint32_t reported_mode_ = ~0u;
  // Of the registers and MCLK as control_changed last saw them: frames need
  // it, and only a write there or a new MCLK changes it.
  IisClocking clocking_;
};

}  // namespace sim::soc
