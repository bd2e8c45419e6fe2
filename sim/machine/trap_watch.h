#pragma once
// What ends a firmware's useful life on the board short of a stop: its own
// fatal trap (the message its handler prints on UART0, which the console log
// recognises), or a guest exception that none of its handlers reports (an
// undefined instruction, a prefetch or data abort whose handler stays
// silent). The first of them is told once, kGrace after it began, so that
// the handler's whole message is in and the verdict is the same at every
// speed and under a debugger.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/scheduler.h"
#include "cpu/cpu.h"
#include "machine/console_log.h"

namespace sim {

class TrapWatch {
 public:
  // Longer than a handler takes to print a message of ConsoleLog::kMaxLine bytes at 115200 baud.
  static constexpr Time kGrace = 50 * kMillisecond;

  struct Trap {
    enum Kind { FatalTrap, GuestException } kind;
    std::string what;        // the firmware's message, or the exception's name
    std::string cause;       // for a fatal trap: the exception that led there, if one did
    std::uint32_t pc = 0;    // where: the faulting instruction, or the one interrupted
    Time at = 0;             // when it began
  };

  TrapWatch(Scheduler& sched, Cpu& cpu, const ConsoleLog& console);
  // After each byte the console log took.
  void console_grew();
  const std::optional<Trap>& trap() const { return trap_; }
  void on_trap(std::function<void(const Trap&)> f) { listeners_.push_back(std::move(f)); }

 private:
  void begin();
  void decide();

  Scheduler& sched_;
  const ConsoleLog& console_;
  Event verdict_;
  struct Entry {
    Exception e;
    std::uint32_t pc;
    Time at;
  };
  std::optional<Entry> fault_, last_;  // the first fault, the last exception taken
  bool fatal_seen_ = false;
  Time began_ = 0;
  std::optional<Trap> trap_;
  std::vector<std::function<void(const Trap&)>> listeners_;
};

}  // namespace sim
