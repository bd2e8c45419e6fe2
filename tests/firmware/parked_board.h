#pragma once
// A board on which `main` has not run: the test calls sys_init and then the
// driver functions it wants from the host. Between calls the core spins in a
// parking loop in spare SDRAM (not in `sleep`: an idle core would not start a
// host call), and, once IRQs are on at the core, serves interrupts there.
#include <cstdint>
#include <string>

#include "harness/harness.h"

namespace fwtest {

using harness::ms;
using harness::s;
using harness::us;
using sim::Time;

// Spare SDRAM, above the recording buffers and below the stacks.
constexpr std::uint32_t kScratch = 0x0c780000;
constexpr std::uint32_t kParkCode = kScratch;             // the parking loop
constexpr std::uint32_t kHandlerCode = kScratch + 0x100;  // a counting IRQ handler
constexpr std::uint32_t kUndefCode = kScratch + 0x200;    // one undefined instruction
constexpr std::uint32_t kCounter = kScratch + 0x1000;    // data on a page of its own
constexpr std::uint32_t kData = kScratch + 0x2000;       // strings and records for calls

constexpr std::uint32_t kIIspc = 0x01e00024;
constexpr std::uint32_t kBitGlobal = 1u << 26;

// Registers the tests touch from the host, as the firmware names them.
constexpr std::uint32_t kIntmsk = 0x01e0000c, kUfcon0 = 0x01d00008, kTcfg0 = 0x01d50000, kTcon = 0x01d50008,
                        kTcntb1 = 0x01d50018;

class ParkedBoard : public ::testing::Test {
 public:
  void SetUp() override {
    // Parking loop: kParkNops x `mov r0, r0`, then a branch back to the first.
    constexpr std::uint32_t kNop = 0xe1a00000, kParkNops = 31;
    for (std::uint32_t i = 0; i < kParkNops; ++i) h.write32(kParkCode + 4 * i, kNop);
    const std::int32_t back = -static_cast<std::int32_t>(kParkNops + 2);  // words from pc + 8
    h.write32(kParkCode + 4 * kParkNops, 0xea000000 | (static_cast<std::uint32_t>(back) & 0xffffff));
    // push {r0, r1}; ++*counter; I_ISPC = bit; pop {r0, r1}; subs pc, lr, #4
    const std::uint32_t handler[] = {0xe92d0003, 0xe59f001c, 0xe5901000, 0xe2811001, 0xe5801000, 0xe59f0010,
                                     0xe59f1010, 0xe5801000, 0xe8bd0003, 0xe25ef004, kCounter, kIIspc, 0};
    for (unsigned i = 0; i < sizeof handler / 4; ++i) h.write32(kHandlerCode + 4 * i, handler[i]);
    h.write32(kUndefCode, 0xe7f000f0);
    h.board().cpu.flush_code();

    h.call("sys_init");
    h.board().cpu.set_pc(kParkCode);
    set_irq(false);
  }

  // IRQs on or off at the core while parked and during calls; sys_init's own
  // setting does not outlive a host call.
  void set_irq(bool on) {
    std::uint32_t cpsr = static_cast<std::uint32_t>(sim::Mode::Svc) | sim::Cpu::kCpsrF;
    h.board().cpu.set_cpsr(on ? cpsr : cpsr | sim::Cpu::kCpsrI);
  }

  // The counting handler, acknowledging `bit`; its address goes in a slot.
  std::uint32_t counting_handler(std::uint32_t bit) {
    h.write32(kHandlerCode + 12 * 4, bit);
    h.write32(kCounter, 0);
    return kHandlerCode;
  }
  std::uint32_t handled() { return h.read32(kCounter); }

  void idle_for(Time d) { h.run_for(d); }

  // Virtual time a call of fn takes.
  Time duration_of(const std::string& fn, std::initializer_list<std::uint32_t> args, Time timeout = s(10)) {
    Time start = h.now();
    h.call(fn, args, timeout);
    return h.now() - start;
  }

  std::uint32_t put_string(const std::string& text, std::uint32_t at = kData) {
    std::uint8_t* p = h.bytes(at, static_cast<std::uint32_t>(text.size()) + 1);
    for (char c : text) *p++ = static_cast<std::uint8_t>(c);
    *p = 0;
    return at;
  }
  std::string string_at(std::uint32_t addr) {
    std::string out;
    for (const std::uint8_t* p = h.bytes(addr, 1); *p; p = h.bytes(++addr, 1)) out += static_cast<char>(*p);
    return out;
  }

  // Register accesses from the host, as a driver would make them.
  void write_reg(std::uint32_t addr, std::uint32_t value, unsigned width = 4) {
    h.board().bus.write(addr, value, width);
  }
  std::uint32_t read_reg(std::uint32_t addr) {
    std::uint32_t v = 0;
    h.board().bus.read(addr, 4, v);
    return v;
  }
  // Clears `bits` and the global mask bit in INTMSK.
  void unmask(std::uint32_t bits) { write_reg(kIntmsk, read_reg(kIntmsk) & ~(bits | kBitGlobal)); }

  harness::Harness h;
};

}  // namespace fwtest
