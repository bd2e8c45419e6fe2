#pragma once
// What a GDB remote command does to the board: registers, memory, break-
// and watchpoints, monitor commands. Runs on the engine thread; the server
// carries packets between the socket and here.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/engine.h"
#include "host/gdb/reverse.h"

namespace sim::host::gdb {

class Target {
 public:
  explicit Target(Engine& e) : engine_(e) {}

  struct Reply {
    std::string packet;               // the answer ("" = not supported)
    std::vector<std::string> output;  // text for the debugger's console first
    enum Then { Answer, Continue, Step, Detach, Kill } then = Answer;
  };
  Reply handle(const std::string& packet);

  // The stop reply for a break of the run control, for an interrupt
  // (Ctrl-C), and for a board that stopped for good.
  std::string stop_reply(const Cpu::BreakEvent& b);
  std::string interrupted_reply();
  std::string board_stopped_reply();
  // The firmware's fatal trap: what it said and where the exception that led there came from.
  std::string fatal_reply();
  std::string fatal_note();

  // What the stop is about, for the debugger's console ("" for none).
  std::string stop_note(const Cpu::BreakEvent& b);

  // A debugger came: faults stop the board for it, and the board keeps its
  // past for reverse execution (see Reverse) until it goes.
  void attach();
  // It went: every break- and watchpoint it set comes off, faults no longer
  // stop the board, and what it wrote into SDRAM is forgotten.
  void release();

  // Registers in the order of the target description: r0-r15, cpsr, banked.
  static constexpr int kCpsr = 16;
  static int register_count();
  static const std::string& target_xml();

 private:
  std::string read_registers();
  bool valid_register_value(int n, std::uint32_t v) const;
  bool write_register(int n, std::uint32_t v);
  std::uint32_t read_register(int n);
  std::string write_registers(const std::string& hex);
  std::string read_memory(std::uint32_t addr, std::uint32_t len);
  bool write_memory(std::uint32_t addr, const std::vector<std::uint8_t>& bytes);
  void keep_written(std::uint32_t addr, const std::vector<std::uint8_t>& bytes);
  void restore_written();
  std::string point(const std::string& packet, bool insert);
  Reply resume(const std::string& packet);
  Reply resume_actions(const std::string& actions);
  Reply monitor(const std::string& command);
  Reply restart();
  std::string banked_table();
  std::string features(const std::string& annex_offset);

  Engine& engine_;
  // (type, address, length) -> the engine's id.
  std::map<std::tuple<int, std::uint32_t, std::uint32_t>, int> points_;
  std::unique_ptr<Reverse> reverse_;  // while a debugger is attached
  // What the debugger wrote into SDRAM (`load`, patches), by start address,
  // runs neither overlapping nor touching: a restart puts it back.
  std::map<std::uint32_t, std::vector<std::uint8_t>> written_;
};

}  // namespace sim::host::gdb
