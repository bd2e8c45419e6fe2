#pragma once
// The S3CEV40 board: the S3C44B0X blocks and the board devices, wired like a
// schematic. This is the only place where models are connected.
#include <cstdint>
#include <memory>
#include <vector>

#include "board/description.h"
#include "board/keypad.h"
#include "board/lcd_panel.h"
#include "board/leds.h"
#include "board/push_buttons.h"
#include "board/segs.h"
#include "board/touchscreen.h"
#include "board/uda1341ts.h"
#include "core/bus.h"
#include "core/clock.h"
#include "core/device.h"
#include "core/diagnostics.h"
#include "core/scheduler.h"
#include "cpu/cpu.h"
#include "soc/adc.h"
#include "soc/bdma.h"
#include "soc/clock_power.h"
#include "soc/iis.h"
#include "soc/intc.h"
#include "soc/io_ports.h"
#include "soc/lcd_controller.h"
#include "soc/pwm_timers.h"
#include "soc/rtc.h"
#include "soc/system_regs.h"
#include "soc/uart.h"
#include "soc/watchdog.h"

namespace sim {

class Board {
 public:
  struct Options {
    unsigned cycles_per_instruction = Cpu::kDefaultCyclesPerInstruction;
    std::uint64_t seed = 1;  // every random process of the board (the touch panel's)
    bool skip_waits = true;  // fast-forward pure waits (exact either way)
    const BoardDescription* description = &kS3cev40;
  };

  Board();
  explicit Board(const Options& options);
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  // Host view of guest SDRAM; nullptr outside it.
  std::uint8_t* sdram(std::uint32_t addr, std::uint32_t len = 1) { return bus.ram(addr, len); }
  Time now() const { return sched.now(); }

  // Everything the board's future depends on, part by part: the clock and
  // its events, the core, SDRAM, every block on the bus (each by its name,
  // so none is missed), the board devices and the lines between them. On
  // load, the events come back armed in their order once all is in.
  void state(StateIo& io);

  Options options;
  const BoardDescription& description;
  Scheduler sched;
  MasterClock mclk;
  Diagnostics diag;
  Context ctx{sched, mclk, diag};
  Bus bus{diag};
  std::vector<std::uint8_t> sdram_mem;  // the host buffer behind SDRAM
  std::unique_ptr<Cpu> cpu_engine;
  Cpu& cpu;

  // S3C44B0X
  soc::Intc intc{ctx};
  Line idle_request;
  soc::ClockPower clock_power{ctx, idle_request};
  Line watchdog_reset;
  soc::Watchdog watchdog{ctx, intc.source(irq::kWdt), watchdog_reset};
  soc::IoPorts ports{ctx,
                     {&intc.source(irq::kEint0), &intc.source(irq::kEint1), &intc.source(irq::kEint2),
                      &intc.source(irq::kEint3)},
                     intc.source(irq::kEint4567)};
  soc::PwmTimers timers{ctx,
                        {&intc.source(irq::kTimer0), &intc.source(irq::kTimer1), &intc.source(irq::kTimer2),
                         &intc.source(irq::kTimer3), &intc.source(irq::kTimer4), &intc.source(irq::kTimer5)}};
  soc::Rtc rtc{ctx, intc.source(irq::kRtc), intc.source(irq::kTick)};
  soc::Uart uart0{ctx, "uart0", 0x01d00000, intc.source(irq::kUrxd0), intc.source(irq::kUtxd0),
                  intc.source(irq::kUerr01)};
  soc::Uart uart1{ctx, "uart1", 0x01d04000, intc.source(irq::kUrxd1), intc.source(irq::kUtxd1),
                  intc.source(irq::kUerr01)};
  soc::SystemRegs system_regs{ctx};
  soc::SystemBus sbus{ctx};
  soc::MemoryController memctl{ctx};
  soc::LcdController lcd{ctx, bus};
  soc::Bdma bdma{ctx, bus, intc.source(irq::kBdma0), intc.source(irq::kBdma1)};
  soc::Iis iis{ctx, bdma.request(0, soc::Bdma::kQscIis)};
  soc::Adc adc{ctx, intc.source(irq::kAdc)};

  // S3CEV40 devices
  board::Segs segs{ctx, description.segs.base};
  // L3: mode PB4, clock PB5, data PA9; IIS to the controller.
  board::Uda1341ts codec{ctx, ports.pin('B', 4), ports.pin('B', 5), ports.pin('A', 9)};
  board::LcdPanel lcd_panel{lcd.video(), diag};
  // Plates on PE4..PE7, pen-down on PG2 (EINT2); X read on AIN1, Y on AIN0.
  board::Touchscreen touchscreen{sched,
                                 {&ports.pin('E', 4), &ports.pin('E', 5), &ports.pin('E', 6), &ports.pin('E', 7)},
                                 ports.pin('G', 2),
                                 options.seed};
  board::Keypad keypad{ctx, description.keypad.base, ports.pin('G', 1)};         // EINT1
  board::PushButtons push_buttons{sched, ports.pin('G', 6), ports.pin('G', 7)};  // EINT6, EINT7
  board::Leds leds{ports.pin('B', 9), ports.pin('B', 10)};
};

}  // namespace sim
