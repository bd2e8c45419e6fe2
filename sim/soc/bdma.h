#pragma once
// Bridge DMA, channels 0 and 1: moves bytes, halfwords or words between
// SDRAM and the peripherals' registers, one unit per request of the source
// chosen by QSC, and interrupts at terminal count. A requester's batch of
// halfword units between SDRAM and its FIFO may move in one burst.
#include <array>
#include <cstdint>

#include "core/bus.h"
#include "core/device.h"
#include "core/signals.h"

namespace sim::soc {

class Bdma : public Device {
 public:
  static constexpr std::uint32_t kBase = 0x01f80000;
  static constexpr int kChannels = 2;
  static constexpr unsigned kSources = 4;  // QSC codes
  // QSC codes of the sources this board wires.
  static constexpr unsigned kQscIis = 1;   // channel 0
  static constexpr unsigned kQscUart = 2;  // UART0 on channel 0, UART1 on channel 1
  static constexpr unsigned kQscTimer = 1; // channel 1

  // Both sides of a transfer, memory and I/O, go through `bus` as its
  // masters "bdma0" and "bdma1". irq0 and irq1 are INTPND bits 17 and 16.
  Bdma(Context& ctx, Bus& bus, Line& irq0, Line& irq1);

  // Request input of source `qsc` of a channel; only the selected one is heard.
  DmaRequest& request(int channel, unsigned qsc) { return ch_[channel].requests[qsc]; }

  // Host side.
  bool enabled(int channel) const { return ch_[channel].armed; }
  std::uint32_t remaining(int channel) const { return ch_[channel].count; }
  std::uint64_t units(int channel) const { return ch_[channel].units; }

 private:
  void state(StateIo& io) override;
  struct Channel {
    std::array<DmaRequest, kSources> requests;
    Line* irq = nullptr;
    bool armed = false, serving = false, terminal = false;
    std::uint32_t src = 0, dst = 0, count = 0;  // current
    std::uint64_t units = 0;
  };

  std::uint32_t reg(int c, std::uint32_t off) const { return latch(0x20 * static_cast<std::uint32_t>(c) + off); }
  std::uint32_t& reg(int c, std::uint32_t off) { return latch(0x20 * static_cast<std::uint32_t>(c) + off); }
  void write_con(int c, std::uint32_t v);
  void write_icnt(int c, std::uint32_t v);
  void arm(int c);
  void stop(int c);
  void serve(int c);
  bool move_unit(int c);
  void unit_done(int c, unsigned width);
  std::uint64_t burst_room(int c, unsigned qsc, const DmaRequest::Burst& b) const;
  void burst(int c, const DmaRequest::Burst& b, std::uint16_t* samples, std::uint64_t n);
  bool access(int c, std::uint32_t addr, unsigned width, std::uint32_t& value, bool write);
  std::uint32_t read_ccnt(int c) const;
  std::uint64_t units_before_interrupt(int c, unsigned qsc) const;
  Time next_move(int c) const;
  void sync() override;

  Bus& bus_;
  std::array<Channel, kChannels> ch_;
};

}  // namespace sim::soc
