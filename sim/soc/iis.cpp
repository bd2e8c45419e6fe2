#include "soc/iis.h"

#include <algorithm>

namespace sim::soc {

namespace {
constexpr std::uint32_t kCon = 0x00, kMod = 0x04, kPsr = 0x08, kFcon = 0x0c, kFif = 0x10;

// IISCON; the last three are the interface's own.
constexpr Field kStart{"START", 0}, kPrescalerOn{"PRESCALER", 1}, kRxIdle{"RX_IDLE", 2}, kTxIdle{"TX_IDLE", 3},
    kRxDmaReq{"RX_DMA", 4}, kTxDmaReq{"TX_DMA", 5};
constexpr Field kRxReady{"RX_READY", 6}, kTxReady{"TX_READY", 7}, kRightChannel{"RIGHT", 8};
constexpr std::uint32_t kConWritable = bits({kStart, kPrescalerOn, kRxIdle, kTxIdle, kRxDmaReq, kTxDmaReq});
// IISMOD
constexpr Field kSclk{"SCLK", 0, 2}, k384fs{"384FS", 2}, k16Bit{"16BIT", 3}, kMsbJustified{"MSB", 4},
    kPolarity{"LR_POL", 5}, kRx{"RX", 6}, kTx{"TX", 7}, kSlave{"SLAVE", 8};
constexpr std::uint32_t kSclk32fs = 1;
// IISPSR: prescaler A divides the frame clock, B the codec clock.
constexpr Field kPrescalerB{"B", 0, 4}, kPrescalerA{"A", 4, 4};
// IISFCON; the counts are the FIFOs'.
constexpr Field kRxCount{"RX_COUNT", 0, 4}, kTxCount{"TX_COUNT", 4, 4}, kRxFifoOn{"RX_FIFO", 8},
    kTxFifoOn{"TX_FIFO", 9}, kRxDma{"RX_DMA", 10}, kTxDma{"TX_DMA", 11};
constexpr Field kSample{"SAMPLE", 0, 16};  // IISFIF
constexpr std::size_t kSamplesPerFrame = 2;

unsigned prescaler_a(std::uint32_t psr) { return kPrescalerA.get(psr); }
unsigned prescaler_b(std::uint32_t psr) { return kPrescalerB.get(psr); }

// An empty FIFO yields 0, so an underrun sends silence.
std::int16_t pop(std::deque<std::uint16_t>& fifo) {
  if (fifo.empty()) return 0;
  std::uint16_t v = fifo.front();
  fifo.pop_front();
  return static_cast<std::int16_t>(v);
}
}  // namespace

void Iis::state(StateIo& io) {
  io(frame_event_, tx_, rx_, tx_load_pending_, running_, catching_up_, anchors_, frames_clock_, k_, last_frame_,
     frames_, tx_underruns_, rx_overruns_, reported_mode_, clocking_);
}

Iis::Iis(Context& ctx, DmaRequest& dma_request)
    : Device(ctx, "iis", kBase, 0x14), dma_request_(dma_request), frame_event_(ctx.sched, [this] { on_event(); }) {
  dma_request_.set_sync([this] { catch_up(now()); });
  // Frames fed by the DMA run lazily: the next one may move units without an event.
  dma_request_.set_next_lazy_request([this] {
    return running() && (latch(kFcon) & (kTxDma | kRxDma)) ? frame_time(k_ + 1) : kNever;
  });
  auto changed = [this](std::uint32_t) { control_changed(); };
  define({
      {.name = "IISCON",
       .offset = kCon,
       .reset = kRightChannel,
       .writable = kConWritable,
       .fields = {kStart, kPrescalerOn, kRxIdle, kTxIdle, kRxDmaReq, kTxDmaReq, kRxReady, kTxReady, kRightChannel},
       .read = [this] { return read_con(); },
       .write = changed,
       .holds = [this] { return next_channel_change(); },
       .moving = kRightChannel},
      {.name = "IISMOD",
       .offset = kMod,
       .fields = {kSclk, k384fs, k16Bit, kMsbJustified, kPolarity, kRx, kTx, kSlave},
       .write = changed},
      {.name = "IISPSR", .offset = kPsr, .fields = {kPrescalerA, kPrescalerB}, .write = changed},
      {.name = "IISFCON",
       .offset = kFcon,
       .writable = bits({kRxFifoOn, kTxFifoOn, kRxDma, kTxDma}),
       .fields = {kRxCount, kTxCount, kRxFifoOn, kTxFifoOn, kRxDma, kTxDma},
       .read = [this] { return read_fcon(); },
       .write = [this](std::uint32_t) { update_dma(); },
       .holds = until_event},
      {.name = "IISFIF",
       .offset = kFif,
       .writable = kWholeWord,
       .fields = {kSample},
       .read = [this] { return read_fifo(); },
       .write = [this](std::uint32_t v) { write_fifo(v); }},
  });
  ctx.mclk.on_change([this](std::uint64_t) { control_changed(); });
}

IisClocking Iis::clocking() const {
  std::uint32_t mod = latch(kMod), psr = latch(kPsr);
  bool prescale = latch(kCon) & kPrescalerOn;  // off: MCLK reaches the IIS undivided
  double mclk = static_cast<double>(ctx_.mclk.hz());
  IisClocking c;
  c.fs = (mod & k384fs) ? 384 : 256;
  c.frame_hz = mclk / static_cast<double>(frame_cycles());
  // The codec clock uses prescaler B and the frame rate prescaler A; the two agree on fs only when
  // A and B are equal.
  c.codec_clock_hz = mclk / (prescale ? prescaler_b(psr) + 1 : 1);
  c.msb_justified = mod & kMsbJustified;
  c.bits = (mod & k16Bit) ? 16 : 8;
  return c;
}

std::uint64_t Iis::frame_cycles() const {
  bool prescale = latch(kCon) & kPrescalerOn;
  // Prescaler A of 5 at 256 fs gives 6 * 256 = 1536 cycles a frame, or about 41667 frames a second
  // from a 64 MHz MCLK.
  std::uint64_t divider = prescale ? prescaler_a(latch(kPsr)) + 1 : 1;
  return divider * ((latch(kMod) & k384fs) ? 384 : 256);
}

void Iis::control_changed() {
  clocking_ = clocking();
  std::uint32_t con = latch(kCon), mod = latch(kMod);
  bool run = (con & kStart) && !(mod & kSlave);
  if (con & kStart) check_mode();
  if (!run) {
    running_ = false;
    frame_event_.cancel();
    update_dma();
    return;
  }
  std::uint64_t cycles = frame_cycles(), hz = ctx_.mclk.hz();
  if (running_ && cycles == frames_clock_.cycles() && hz == frames_clock_.hz()) {
    schedule_next();  // what the DMA may do has changed
    update_dma();
    return;
  }
  // Started, or a new rate: the next frame is one period from now.
  running_ = true;
  ++anchors_;
  frames_clock_.anchor(now(), hz, cycles);
  k_ = 0;
  schedule_next();
  update_dma();
}

// Frames that may go by without the DMA interrupting: a frame moves at most
// four units (two bytes of each channel), so a batch of a quarter of the
// units left ends no later than the frame that interrupts.
std::uint64_t Iis::batch_frames() const {
  std::uint32_t fcon = latch(kFcon);
  if (!(fcon & (kTxDma | kRxDma))) return 1;  // the core moves the samples: every frame counts
  constexpr std::uint64_t kMaxUnitsPerFrame = 4;
  std::uint64_t units = dma_request_.units_before_interrupt();
  if (units == DmaRequest::kNoInterrupt) return kBatchFrames;
  // 10 units left give 2 frames before the cap, and 3 units are raised to the minimum of 1 so that
  // the event always moves forward.
  return std::clamp<std::uint64_t>(units / kMaxUnitsPerFrame, 1, kBatchFrames);
}

void Iis::schedule_next() { frame_event_.schedule_at(frame_time(k_ + batch_frames())); }

void Iis::on_event() {
  std::uint64_t anchors = anchors_;
  catch_up(now());
  // If a frame stopped or re-anchored the interface, control_changed() has already cancelled the
  // event or set the next one.
  if (running_ && anchors == anchors_) schedule_next();
}

// Every frame due by `t`, in order, each at its own time.
void Iis::catch_up(Time t) {
  if (catching_up_) return;  // the DMA reaching the FIFO from inside a frame
  catching_up_ = true;
  std::uint64_t anchors = anchors_;
  while (running_ && anchors == anchors_ && frame_time(k_ + 1) <= t)
    if (burst(t) == 0) frame(frame_time(k_ + 1));
  catching_up_ = false;
}

// Frames due by `t` from the next one on.
std::uint64_t Iis::frames_due(Time t) const {
  std::uint64_t k = std::max(frames_clock_.ticks(t), k_);  // a lower bound: ticks() rounds the other way
  while (frame_time(k + 1) <= t) ++k;
  return k - k_;
}

// A run of frames that only carry samples between the DMA and the codec, in
// one direction, the FIFO empty before and after each: the DMA moves the
// run's samples in one burst, and each frame reaches the codec with its own
// time. The frames moved so; 0 when they must go one by one.
std::uint64_t Iis::burst(Time t) {
  std::uint32_t con = latch(kCon), mod = latch(kMod), fcon = latch(kFcon);
  bool tx = (mod & kTx) && (fcon & kTxFifoOn) && !(con & kTxIdle);
  bool rx = (mod & kRx) && (fcon & kRxFifoOn) && !(con & kRxIdle);
  if (tx == rx) return 0;
  bool dma = tx ? (fcon & kTxDma) && (con & kTxDmaReq) && tx_.empty() : (fcon & kRxDma) && (con & kRxDmaReq) && rx_.empty();
  if (!dma) return 0;
  DmaRequest::Burst b{kBase + kFif, tx};
  std::uint64_t n = std::min({frames_due(t), dma_request_.burst_room(b) / kSamplesPerFrame, kBatchFrames});
  if (n == 0) return 0;
  burst_.resize(n * kSamplesPerFrame);
  if (tx) dma_request_.burst(b, burst_.data(), burst_.size());
  for (std::uint64_t i = 0; i < n; ++i) {
    Time at = frame_time(++k_);
    ++frames_;
    last_frame_ = at;
    IisClocking c = clocking_;
    c.at = at;
    std::uint16_t* s = &burst_[i * kSamplesPerFrame];
    if (tx) {
      if (link_.transmit) link_.transmit(c, {static_cast<std::int16_t>(s[0]), static_cast<std::int16_t>(s[1])});
    } else {
      AudioFrame f = link_.receive ? link_.receive(c) : AudioFrame{};
      s[0] = static_cast<std::uint16_t>(f.left);
      s[1] = static_cast<std::uint16_t>(f.right);
    }
  }
  if (rx) dma_request_.burst(b, burst_.data(), burst_.size());
  return n;
}

void Iis::check_mode() {
  // The parts do not overlap: IISMOD fills bits 0 to 8, IISPSR bits 16 to 23, and the prescaler
  // switch is bit 25. An unchanged setup is therefore reported once and not at every control
  // write.
  std::uint32_t key = latch(kMod) | latch(kPsr) << 16 | kPrescalerOn.get(latch(kCon)) << 25;
  if (key == reported_mode_) return;
  reported_mode_ = key;
  std::uint32_t mod = latch(kMod), psr = latch(kPsr);
  if (mod & kSlave) guest_error("IISMOD slave mode: nothing on this board drives the IIS clocks, no frames move");
  if (!(mod & k16Bit)) unmodelled("IISMOD 8-bit channels are not modelled: FIFO entries move as 16-bit samples");
  if (kSclk.get(mod) != kSclk32fs && (mod & k16Bit))
    guest_error("IISMOD bit clock " + std::string(kSclk.get(mod) == 0 ? "16 fs" : "code " + hex(kSclk.get(mod))) +
                " cannot carry two 16-bit channels per frame");
  if ((latch(kCon) & kPrescalerOn) && prescaler_a(psr) != prescaler_b(psr))
    guest_error("IISPSR prescalers differ (" + hex(psr) + "): the codec clock is not fs times the frame rate");
}

void Iis::frame(Time at) {
  std::uint32_t con = latch(kCon), mod = latch(kMod), fcon = latch(kFcon);
  ++k_;
  ++frames_;
  last_frame_ = at;
  IisClocking c = clocking_;
  c.at = at;
  if ((mod & kTx) && (fcon & kTxFifoOn) && !(con & kTxIdle)) {
    // The transmitter loads its frame now; in DMA access mode the request
    // for what is missing is served before the load.
    tx_load_pending_ = true;
    update_dma();
    if (tx_.size() < kSamplesPerFrame) ++tx_underruns_;
    AudioFrame f;
    f.left = pop(tx_);
    f.right = pop(tx_);
    tx_load_pending_ = false;
    update_dma();
    if (link_.transmit) link_.transmit(c, f);
  }
  if ((mod & kRx) && (fcon & kRxFifoOn) && !(con & kRxIdle)) {
    AudioFrame f = link_.receive ? link_.receive(c) : AudioFrame{};
    if (rx_.size() + kSamplesPerFrame > kFifoDepth) {
      ++rx_overruns_;
    } else {
      rx_.push_back(static_cast<std::uint16_t>(f.left));
      rx_.push_back(static_cast<std::uint16_t>(f.right));
    }
    update_dma();
  }
}

void Iis::update_dma() {
  std::uint32_t con = latch(kCon), mod = latch(kMod), fcon = latch(kFcon);
  bool on = con & kStart;
  // The transmit side asks only during a frame's load and only until two samples are there.
  bool tx = on && (fcon & kTxDma) && (con & kTxDmaReq) && (mod & kTx) && tx_load_pending_ &&
            tx_.size() < kSamplesPerFrame;
  bool rx = on && (fcon & kRxDma) && (con & kRxDmaReq) && (mod & kRx) && !rx_.empty();
  // Raising the line can run the DMA inside this call. Each sample it moves enters write_fifo() or
  // read_fifo(), which come back here and lower the line when enough has moved.
  dma_request_.set(tx || rx);
}

std::uint32_t Iis::read_con() const {
  std::uint32_t v = latch(kCon) & kConWritable;
  if (!tx_.empty()) v |= kTxReady;
  if (!rx_.empty()) v |= kRxReady;
  if (running()) {
    Time period = frames_clock_.period();
    // The right channel takes the second half of the frame, from half a period after the last
    // frame on.
    if (now() - last_frame_ >= period / 2 && now() >= last_frame_) v |= kRightChannel;
  }
  return v;
}

// IISCON's channel bit follows LRCK: it turns to the right half of the frame
// half a period after each frame.
Time Iis::next_channel_change() const {
  if (!running()) return kNever;
  Time period = frames_clock_.period();
  Time half = last_frame_ + period / 2;
  // In the first half the next change is the turn to the right channel; after that it is the next
  // frame, which turns back to the left.
  return now() < half ? half : frame_time(k_ + 1);
}

std::uint32_t Iis::read_fcon() const {
  // The counts are not writable, so the latch holds zeros there and they can simply be merged in.
  return latch(kFcon) | kTxCount.put(static_cast<std::uint32_t>(tx_.size())) |
         kRxCount.put(static_cast<std::uint32_t>(rx_.size()));
}

void Iis::write_fifo(std::uint32_t v) {
  if (!(latch(kFcon) & kTxFifoOn)) {
    guest_error("IISFIF write with the transmit FIFO off: sample dropped");
    return;
  }
  // A full FIFO keeps what it has and loses the new sample.
  if (tx_.size() >= kFifoDepth) {
    guest_error("IISFIF write to a full transmit FIFO: sample lost");
    return;
  }
  // Only the low 16 bits of the written word are kept.
  tx_.push_back(static_cast<std::uint16_t>(v));
  update_dma();
}

std::uint32_t Iis::read_fifo() {
  if (rx_.empty()) {
    guest_error("IISFIF read from an empty receive FIFO");
    return 0;
  }
  // The cast stops sign extension: a sample of 0xffff reads as 0x0000ffff, not 0xffffffff.
  std::uint32_t v = static_cast<std::uint16_t>(pop(rx_));
  // Taking the last sample must lower the receive request, or the DMA would go on reading an empty
  // FIFO.
  update_dma();
  return v;
}

}  // namespace sim::soc
