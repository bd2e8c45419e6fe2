#pragma once
// The pieces the models' tests build a core or a DMA master on: the clock,
// the scheduler, the report sink, a bus with the board's SDRAM on it and an
// interrupt controller, and a core on them.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "board/description.h"
#include "core/bus.h"
#include "cpu/cpu.h"
#include "model_context.h"
#include "soc/intc.h"

namespace sim {

struct BareBus : ModelContext {
  Bus bus{diag};
  std::vector<std::uint8_t> sdram = std::vector<std::uint8_t>(kS3cev40.sdram.size);
  const Bus::Ram& ram = bus.attach({"sdram", kS3cev40.sdram.base, kS3cev40.sdram.size, sdram.data()});

  std::uint32_t word(std::uint32_t at) const {
    std::uint32_t v;
    std::memcpy(&v, &sdram[at - kS3cev40.sdram.base], 4);
    return v;
  }
  void set_word(std::uint32_t at, std::uint32_t v) { std::memcpy(&sdram[at - kS3cev40.sdram.base], &v, 4); }
};

// A core in SVC mode with interrupts off, its IRQ line from the controller.
struct CoreRig : BareBus {
  CoreRig() {
    cpu->connect_irq(intc.irq());
    cpu->set_cpsr(static_cast<std::uint32_t>(Mode::Svc) | Cpu::kCpsrI | Cpu::kCpsrF);
  }
  soc::Intc intc{ctx};
  std::unique_ptr<Cpu> cpu = Cpu::create(ctx, bus, ram);

  // Code placed by the host: the core's translations of it go.
  void code(std::uint32_t at, std::initializer_list<std::uint32_t> words) {
    for (std::uint32_t w : words) {
      set_word(at, w);
      at += 4;
    }
    cpu->flush_code();
  }
};

}  // namespace sim
