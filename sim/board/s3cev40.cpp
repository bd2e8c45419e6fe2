/*
 * Builds the board: creates the core over SDRAM, attaches the devices to the bus and joins clocks,
 * interrupts, analogue inputs and audio through callbacks. state() serves both saving and loading,
 * so its order of sections is the same for both.
 */
#include "board/s3cev40.h"

namespace sim {

Board::Board() : Board(Options{}) {}

// Members are built in the order of their declaration, so ctx, bus and sdram_mem exist before
// Cpu::create uses them. The bus is given sdram_mem's data pointer, so the vector must not be
// resized later.
Board::Board(const Options& opt)
    : options(opt),
      description(*opt.description),
      sdram_mem(description.sdram.size, 0),
      cpu_engine(Cpu::create(ctx, bus,
                             bus.attach({"sdram", description.sdram.base, description.sdram.size, sdram_mem.data()}))),
      cpu(*cpu_engine) {
  cpu.set_cycles_per_instruction(opt.cycles_per_instruction);
  cpu.set_skipping(opt.skip_waits);
  cpu.connect_irq(intc.irq());
  cpu.connect_fiq(intc.fiq());

  for (Device* d : std::initializer_list<Device*>{&intc, &clock_power, &watchdog, &ports, &timers, &rtc, &uart0,
                                                  &uart1, &system_regs, &sbus, &memctl, &lcd, &bdma, &iis, &segs})
    bus.attach(*d);
  // CLKCON gates: bit 3 PWM timers, 6 LCD, 7 BDMA, 8/9 UARTs, 10 GPIO, 11 RTC, 12 ADC, 14 IIS.
  const std::pair<Device*, int> gated[] = {{&timers, 3}, {&lcd, 6},  {&bdma, 7}, {&uart0, 8}, {&uart1, 9},
                                           {&ports, 10}, {&rtc, 11}, {&adc, 12}, {&iis, 14}};
  for (auto [d, bit] : gated) d->clock_from(clock_power.gate(bit));
  bus.attach(adc);
  bus.attach(keypad);
  for (const Span& window : {description.sfr, description.segs, description.keypad})
    cpu.map_mmio(window.base, window.size);

  // Channel 0 is Y and channel 1 is X, not the other way round. The callbacks capture `this`, so
  // the board must stay at one address.
  adc.connect(0, [this] { return touchscreen.ain_y(); });
  adc.connect(1, [this] { return touchscreen.ain_x(); });

  // Only the rise of the line acts; the way back from idle is cpu.on_wake below.
  idle_request.on_change([this](bool high) {
    if (high) cpu.enter_idle();
  });
  cpu.on_wake = [this] { clock_power.wake(); };
  iis.connect({[this](const soc::IisClocking& c, soc::AudioFrame f) { codec.dac_frame(c, f); },
               [this](const soc::IisClocking& c) { return codec.adc_frame(c); }});
  watchdog_reset.on_change([this](bool high) {
    if (high) cpu.halt("watchdog reset");
  });
}

void Board::state(StateIo& io) {
  io.section("scheduler", [&] { io(sched, mclk); });
  io.section("cpu", [&] { cpu.state(io); });
  io.section("sdram", [&] { io.raw(sdram_mem.data(), sdram_mem.size()); });
  for (Device* d : bus.devices()) io.section(d->name(), [&] { d->snapshot(io); });
  // These parts are not attached to the bus, so the loop above does not reach them.
  io.section("board", [&] { io(idle_request, watchdog_reset, lcd_panel, touchscreen, push_buttons, leds, codec); });
}

}  // namespace sim
