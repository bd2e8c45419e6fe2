#include "board/s3cev40.h"

namespace sim {

namespace {
// Board devices outside the SoC's register space, each on a page of its own.
constexpr std::uint32_t kPage = 0x1000;
}  // namespace

Board::Board() : Board(Options{}) {}

Board::Board(const Options& opt)
    : options(opt), sdram_mem(Cpu::kSdramSize, 0), cpu_engine(Cpu::create(ctx, bus, sdram_mem.data())), cpu(*cpu_engine) {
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
  cpu.map_mmio(kSfrBase, kSfrSize);
  cpu.map_mmio(segs.base() & ~(kPage - 1), kPage);
  bus.attach(adc);
  bus.attach(keypad);
  cpu.map_mmio(keypad.base(), keypad.size());

  adc.connect(0, [this] { return touchscreen.ain_y(); });
  adc.connect(1, [this] { return touchscreen.ain_x(); });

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

std::uint8_t* Board::sdram(std::uint32_t addr, std::uint32_t len) {
  if (addr < Cpu::kSdramBase || len > Cpu::kSdramSize || addr - Cpu::kSdramBase > Cpu::kSdramSize - len)
    return nullptr;
  return sdram_mem.data() + (addr - Cpu::kSdramBase);
}

}  // namespace sim
