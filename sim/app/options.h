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

// What a CI job can tell apart by the exit status (the README's table).
enum ExitStatus {
  kExitOk = 0,
  kExitScriptFailed = 1,   // a check failed (expect-*, a wait's timeout, --fail-uart)
  kExitBadInput = 2,       // bad arguments, an unusable file, a script that does not parse
  kExitBoardStopped = 3,   // the board cannot go on (watchdog reset, main returned, ...)
  kExitPending = 4,        // the run ended with script lines still to carry out
  kExitFatalTrap = 5,      // the firmware took one of its fatal traps
  kExitGuestException = 6, // an exception the firmware's handlers do not serve
  kExitWallTimeout = 7,    // --timeout-wall ran out
};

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
  std::string vcd_timescale = "1ns";  // the dump's time unit
  std::string vcd_vectors = "bits";  // bits | whole: how a signal of several bits is dumped
  std::string junit;                // JUnit XML report of the run's checks
  std::vector<std::string> fail_uart;  // texts the console must never show
  std::string timeout_wall;         // wall-clock limit of the run; empty: none
  std::string on_fatal = "stop";    // stop | continue: what a fatal trap or guest exception does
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
  double timeout_wall_seconds = 0;  // 0: none
  Time vcd_tick = kNanosecond;
  Time snapshot_time = kNever;
  std::string snapshot_file;
};

// Parses argv; returns an exit status to leave with, or -1 to go on.
int parse_options(CLI::App& cli, Options& opt, int argc, char** argv);

}  // namespace sim::app
