#pragma once
// Command-line options of s3cev40-sim.
#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "core/time.h"
#include "cpu/cpu.h"
#include "monitor/preload.h"

namespace sim::app {

enum ExitStatus { kExitOk = 0, kExitScriptFailed = 1, kExitBadInput = 2, kExitBoardStopped = 3 };

struct Options {
  std::string image;
  bool headless = false;
  std::string speed;               // "max" or a factor; empty: 1 with a display, max headless
  std::string run_for;             // empty: no limit
  std::string serial = "stdio";    // stdio | pty | tcp:PORT | none
  std::string start_mode = "svc";
  bool trace_mmio = false;
  std::string trace_filter;         // --trace-mmio=FILTER: blocks, registers, address ranges
  std::string script;
  std::string script_log;           // where matched waits are told; empty: stderr
  std::string screenshot;          // PNG of the panel written on exit
  std::string record;              // animated GIF of the panel over the whole run
  unsigned cycles_per_instruction = Cpu::kDefaultCyclesPerInstruction;
  std::uint64_t seed = 1;
  bool no_skip = false;
  std::string calibrate = "auto";  // who touches the start-up calibration targets
  std::string audio_out;            // speaker to this WAV file
  std::string mic;                  // microphone from this WAV file; silence without
  std::string assets;               // generated wallpaper and sounds; empty: next to the program
  std::vector<std::string> preload; // FILE@ADDR, replacing or adding to the assets
  std::string web;                  // PORT or none; empty: 8040 with a display, none headless
  std::vector<std::string> web_hosts;  // further names the page answers to (a forward to another port)
  std::string gdb;                  // GDB remote on 127.0.0.1:PORT; empty: none
  bool gdb_wait = false;            // start halted until the debugger continues
  std::string vcd;                  // value-change dump of the board's signals
  std::vector<std::string> snapshot_at;  // T FILE: the whole board to FILE at virtual time T
  std::string restore;                   // start from this snapshot
  std::string record_inputs;             // every input the board got, as a script
  std::string coverage;                  // lcov tracefile of the firmware lines run
  std::string profile;                   // folded stacks in virtual cycles
  // Filled in by parse_options.
  double speed_factor = 0;  // 0 = as fast as possible
  Time run_limit = kNever;
  Mode mode = Mode::Svc;
  std::vector<Preload> preloads;
  int web_port = -1;  // -1: no web page; 0: any free port
  int gdb_port = -1;  // -1: no debugger; 0: any free port
  Time snapshot_time = kNever;
  std::string snapshot_file;
};

// Parses argv; returns an exit status to leave with, or -1 to go on.
int parse_options(CLI::App& cli, Options& opt, int argc, char** argv);

}  // namespace sim::app
