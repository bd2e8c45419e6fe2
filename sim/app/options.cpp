/*
 * Turns the command line into an Options the session can run on. CLI11 stores the raw texts in its
 * fields and makes the simple checks; parse_options then derives the typed fields, such as ports,
 * times and processor mode. That step follows the parse because some defaults and checks depend on
 * two options together, as speed and web page do on --headless. The first bad value ends the work
 * with a message on stderr and leaves the Options partly filled, so it is fit for use only after a
 * return of -1.
 */
#include "app/options.h"

#include <cstdio>
#include <map>

#include "core/duration.h"
#include "engine/speed.h"
#include "host/trace/mmio_trace.h"
#include "host/trace/vcd.h"

namespace sim::app {

namespace {
// A TCP port written in decimal digits, 0..65535; -1 for anything else.
int port_number(const std::string& text) {
  // The limit of five digits keeps std::stoi within int, and the digit test keeps out signs and
  // spaces. "65535" passes, "65536" is converted and then refused below, and "80a" never reaches
  // std::stoi.
  bool digits = !text.empty() && text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos;
  int port = digits ? std::stoi(text) : -1;
  return port <= 65535 ? port : -1;
}
}  // namespace

int parse_options(CLI::App& cli, Options& opt, int argc, char** argv) {
  // CLI11 keeps references to these fields and fills them during cli.parse, so opt must live at
  // least until then. Options registered without a check are either free text or tested after the
  // parse.
  cli.add_option("IMAGE", opt.image, "firmware ELF image")->required();
  cli.add_flag("--headless", opt.headless, "no display; serial and script only");
  cli.add_option("--speed", opt.speed, "virtual time per wall time: N (1 = real time) or max");
  cli.add_option("--run-for", opt.run_for, "stop after this much virtual time, e.g. 10s, 250ms");
  cli.add_option("--serial", opt.serial, "UART0 endpoint: stdio, pty, tcp:PORT or none");
  cli.add_option("--start-mode", opt.start_mode, "processor mode in which main is entered")
      ->check(CLI::IsMember({"svc", "irq", "fiq", "abt", "und", "sys", "usr"}));
  cli.add_flag("--trace-mmio", opt.trace_mmio,
               "log every register access with PC and virtual time; --trace-mmio=FILTER only blocks, registers "
               "or address ranges (uart0,intc.INTMSK,0x01d00000-0x01d0002f)");
  cli.add_option("--script", opt.script, "script of timed actions and expectations");
  cli.add_option("--script-log", opt.script_log, "write each matched wait of the script, with its time, here");
  cli.add_option("--screenshot", opt.screenshot, "write the LCD panel to this PNG file on exit");
  cli.add_option("--record", opt.record, "record the LCD panel into this animated GIF for the whole run");
  cli.add_option("--cycles-per-instruction", opt.cycles_per_instruction,
                 "MCLK cycles each instruction takes (cycle model)")
      ->check(CLI::Range(1u, 64u));
  cli.add_flag("--no-skip", opt.no_skip, "run every instruction: no fast-forwarding of pure waits");
  cli.add_option("--seed", opt.seed, "seed of the board's random processes (noise)");
  cli.add_option("--calibrate", opt.calibrate,
                 "touchscreen calibration at start-up: auto (a simulated person touches the targets) or manual")
      ->check(CLI::IsMember({"auto", "manual"}));
  cli.add_option("--audio-out", opt.audio_out, "write what the speaker plays to this WAV file");
  cli.add_option("--mic", opt.mic, "microphone input from this WAV file (any rate and channels)");
  // CLI11 runs this check on a given value only, so the empty default, which selects the directory
  // next to the program, gets past it.
  cli.add_option("--assets", opt.assets, "directory of tiempo.bmp, cuentaAtras.raw and audioEmpezar.raw")
      ->check(CLI::ExistingDirectory);
  cli.add_option("--preload", opt.preload, "place FILE at ADDR in SDRAM before the start (repeatable)");
  cli.add_option("--web", opt.web,
                 "web page on 127.0.0.1:PORT (0: any free port) or none; default 8040, none when headless");
  cli.add_option("--web-host", opt.web_hosts,
                 "a further HOST[:PORT] the web page answers to, as the browser names it behind a forward to another "
                 "port (repeatable)");

  cli.add_option("--gdb", opt.gdb, "GDB remote protocol on 127.0.0.1:PORT (0: any free port)");
  cli.add_option("--vcd", opt.vcd, "value-change dump of the board's pins and lines, in virtual time");
  cli.add_flag("--gdb-wait", opt.gdb_wait, "with --gdb: start halted until the debugger continues");
  cli.add_option("--vcd-timescale", opt.vcd_timescale,
                 "time unit of the --vcd dump: 1, 10 or 100 of s, ms, us, ns or ps (default 1ns; 1us keeps sigrok quick)");
  cli.add_option("--vcd-vectors", opt.vcd_vectors,
                 "signals of several bits in the --vcd dump: bits (one signal a bit, for sigrok) or whole")
      ->check(CLI::IsMember({"bits", "whole"}));
  cli.add_option("--junit", opt.junit, "write a JUnit XML report of the run's checks to this file");
  cli.add_option("--fail-uart", opt.fail_uart, "fail the run as soon as the console shows TEXT (repeatable)");
  cli.add_option("--timeout-wall", opt.timeout_wall, "end the run, failed, after this much wall-clock time");
  cli.add_option("--on-fatal", opt.on_fatal,
                 "stop (end the run) or continue on a fatal trap of the firmware or a guest exception")
      ->check(CLI::IsMember({"stop", "continue"}));
  // Exactly two values follow the option; the reads of snapshot_at[0] and snapshot_at[1] further
  // down rely on that.
  cli.add_option("--snapshot-at", opt.snapshot_at, "write the whole board to FILE at virtual time T, and go on")
      ->expected(2)
      ->type_name("T FILE");
  cli.add_option("--restore", opt.restore, "start from this snapshot instead of a fresh board");
  cli.add_option("--record-inputs", opt.record_inputs,
                 "write every input the board receives as a script of absolute virtual times");
  cli.add_option("--coverage", opt.coverage, "write an lcov tracefile of the firmware's lines and functions run");
  cli.add_option("--profile", opt.profile, "write the firmware's time as folded stacks, in virtual cycles");

  // --trace-mmio=FILTER is taken here: a flag cannot have a value, and an
  // option could take the image that follows it for one. CLI11 wants the
  // arguments last first.
  std::vector<std::string> args;
  // Walks backwards to build the reversed order and stops at 1 to leave out the program name.
  // "--trace-mmio=uart0 fw.elf" becomes {"fw.elf", "--trace-mmio"}, with "uart0" kept in
  // trace_filter.
  for (int i = argc - 1; i >= 1; --i) {
    std::string a = argv[i];
    if (a.rfind("--trace-mmio=", 0) == 0) {
      // 13 is the length of "--trace-mmio=" and must change with that text.
      opt.trace_filter = a.substr(13);
      a = "--trace-mmio";
    }
    args.push_back(a);
  }
  try {
    // Built only for the exception its constructor throws on a malformed filter; the session makes
    // its own from the same text and there compares the names with the board's bus. As this comes
    // before cli.parse, a bad filter is reported even when --help is given.
    host::MmioFilter check(opt.trace_filter);
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "s3cev40-sim: %s\n", e.what());
    return kExitBadInput;
  }

  try {
    cli.parse(args);
  } catch (const CLI::ParseError& e) {
    // --help arrives here as a ParseError too: cli.exit prints the text and returns 0. CLI11's
    // other codes are folded into one status, so that they cannot be mistaken for the meanings
    // ExitStatus gives its numbers.
    int rc = cli.exit(e);
    return rc == 0 ? kExitOk : kExitBadInput;
  }

  auto bad = [](const std::string& msg) {
    std::fprintf(stderr, "s3cev40-sim: %s\n", msg.c_str());
    return kExitBadInput;
  };
  // A given --speed wins over --headless. "max" skips the conversion and leaves speed_factor at 0,
  // which stands for no pacing.
  std::string speed = opt.speed.empty() ? (opt.headless ? "max" : "1") : opt.speed;
  if (speed != "max") {
    try {
      std::size_t used = 0;
      opt.speed_factor = std::stod(speed, &used);
      // std::stod stops at the first character it cannot use: "2x" yields 2 with used at 1 while
      // the size is 2, so it is refused. The throw joins std::stod's own exceptions in one handler
      // and one message.
      if (used != speed.size() || !speed_allowed(opt.speed_factor)) throw std::invalid_argument(speed);
    } catch (const std::exception&) {
      return bad(std::string("--speed: expected a number ") + kSpeedRange + " or max, not \"" + speed + "\"");
    }
  }
  // Without the option run_limit stays kNever, which Session::run passes on as no limit.
  if (!opt.run_for.empty()) {
    std::optional<Time> t = parse_duration(opt.run_for);
    if (!t) return bad("--run-for: not a duration: \"" + opt.run_for + "\" (write e.g. 10s, 250ms)");
    opt.run_limit = *t;
  }
  if (std::optional<Time> tick = host::VcdWriter::timescale(opt.vcd_timescale)) opt.vcd_tick = *tick;
  else return bad("--vcd-timescale: 1, 10 or 100 of s, ms, us, ns or ps, not \"" + opt.vcd_timescale + "\"");
  if (!opt.timeout_wall.empty()) {
    std::optional<Time> t = parse_duration(opt.timeout_wall);
    // Zero is refused because timeout_wall_seconds uses 0 for "no limit". --run-for needs no such
    // test, its mark being kNever.
    if (!t || *t == 0) return bad("--timeout-wall: not a duration: \"" + opt.timeout_wall + "\" (write e.g. 30s, 5min)");
    opt.timeout_wall_seconds = to_seconds(*t);
  }
  static const std::map<std::string, Mode> modes = {{"svc", Mode::Svc}, {"irq", Mode::Irq}, {"fiq", Mode::Fiq},
                                                    {"abt", Mode::Abt}, {"und", Mode::Und}, {"sys", Mode::Sys},
                                                    {"usr", Mode::Usr}};
  // at() finds its key because the option's IsMember list and the default "svc" hold only names
  // from this map; a mode added to one must be added to the other.
  opt.mode = modes.at(opt.start_mode);
  if (!opt.gdb.empty()) {
    opt.gdb_port = port_number(opt.gdb);
    if (opt.gdb_port < 0) return bad("--gdb: expected a port 0..65535, not \"" + opt.gdb + "\"");
  }
  // Has to follow the block above: gdb_port is still -1 here exactly when --gdb was not given,
  // since a bad port has already returned.
  if (opt.gdb_wait && opt.gdb_port < 0) return bad("--gdb-wait needs --gdb PORT");
  // Headless only changes the default, so --headless with --web 8040 still serves the page. For
  // "none" web_port keeps its -1, and 0 remains a valid request for any free port.
  std::string web = opt.web.empty() ? (opt.headless ? "none" : "8040") : opt.web;
  if (web != "none") {
    opt.web_port = port_number(web);
    if (opt.web_port < 0) return bad("--web: expected a port 0..65535 or none, not \"" + web + "\"");
  }
  // An empty list means the option was absent; snapshot_time then stays kNever, which the session
  // tests before it takes a snapshot or complains that none was written.
  if (!opt.snapshot_at.empty()) {
    std::optional<Time> t = parse_duration(opt.snapshot_at[0]);
    if (!t) return bad("--snapshot-at: not a duration: \"" + opt.snapshot_at[0] + "\" (write e.g. 20s)");
    opt.snapshot_time = *t;
    opt.snapshot_file = opt.snapshot_at[1];
  }
  // Keeps the command line's order, in which place_assets later merges the entries into the asset
  // list.
  for (const std::string& p : opt.preload) {
    try {
      opt.preloads.push_back(parse_preload(p));
    } catch (const std::invalid_argument& e) {
      return bad(e.what());
    }
  }
  // Exit statuses start at 0, so a negative value cannot be taken for one; main leaves on anything
  // from 0 up.
  return -1;
}

}  // namespace sim::app
