#include "app/session.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>

#include "app/audio.h"
#include "engine/engine.h"
#include "host/gif_recorder.h"
#include "host/board_trace.h"
#include "host/gdb/server.h"
#include "host/mmio_trace.h"
#include "host/png.h"
#include "host/script.h"
#include "host/serial_endpoint.h"
#include "host/web/board_link.h"
#include "host/web/server.h"

namespace sim::app {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;
void on_signal(int) { g_interrupted = 1; }

void summary(Engine& e, std::chrono::steady_clock::time_point start) {
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double virt = to_seconds(e.now());
  const Cpu& cpu = e.board().cpu;
  std::fprintf(stderr,
               "s3cev40-sim: virtual %.6f s, %llu instructions (%llu skipped), wall %.3f s, speed %.2fx real time\n",
               virt, static_cast<unsigned long long>(cpu.instructions()),
               static_cast<unsigned long long>(cpu.skipped()), wall, wall > 0 ? virt / wall : 0.0);
}

Engine::Config engine_config(const Options& opt) {
  Engine::Config c;
  c.image = opt.image;
  c.machine.board.cycles_per_instruction = opt.cycles_per_instruction;
  c.machine.board.seed = opt.seed;
  c.machine.board.skip_waits = !opt.no_skip;
  c.machine.calibrate =
      opt.calibrate == "manual" ? Machine::Options::Calibration::kManual : Machine::Options::Calibration::kAuto;
  c.machine.start_mode = opt.mode;
  bool trace = opt.trace_mmio;
  auto filter = std::make_shared<host::MmioFilter>(opt.trace_filter);
  c.prepare = [&opt, trace, filter](Machine& m) {
    place_assets(m, opt);
    if (!trace) return;
    Board& b = m.board();
    b.bus.set_trace([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); },
                    [filter](std::uint32_t a, const Device& d, const char* r) { return filter->matches(a, d, r); },
                    host::describe_fields);
    // A skipped wait reads its registers many times over: one line says so.
    b.cpu.on_skip([&b](std::uint32_t pc, std::uint64_t passes, std::uint32_t length) {
      std::fprintf(stderr, "%.9fs pc=0x%08x skipped %llu passes of a pure wait (%u instructions each)\n",
                   to_seconds(b.now()), pc, static_cast<unsigned long long>(passes), length);
    });
  };
  return c;
}

}  // namespace

int run_session(const Options& opt) {
  std::unique_ptr<Engine> engine;
  std::vector<host::ScriptAction> actions;
  std::unique_ptr<AudioEndpoints> audio;
  std::unique_ptr<host::BoardTrace> vcd;
  try {
    engine = std::make_unique<Engine>(engine_config(opt));
    audio = std::make_unique<AudioEndpoints>(*engine, opt);
    if (!opt.vcd.empty()) vcd = std::make_unique<host::BoardTrace>(*engine, opt.vcd);
    if (!opt.script.empty()) actions = host::load_script(opt.script);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "s3cev40-sim: %s\n", e.what());
    return kExitBadInput;
  }
  Engine& e = *engine;
  e.set_speed(opt.speed_factor);

  std::unique_ptr<host::PanelRecorder> recorder;
  if (!opt.record.empty()) {
    std::string error;
    std::unique_ptr<host::GifWriter> gif = host::GifWriter::to_file(opt.record, &error);
    if (!gif) {
      std::fprintf(stderr, "s3cev40-sim: --record: %s\n", error.c_str());
      return kExitBadInput;
    }
    recorder = std::make_unique<host::PanelRecorder>(e);
    recorder->start(std::move(gif));
  }

  std::unique_ptr<host::SerialEndpoint> serial;
  try {
    serial = host::make_serial_endpoint(opt.serial);
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "s3cev40-sim: --serial: %s\n", ex.what());
    return kExitBadInput;
  }
  e.on_uart([&](std::uint8_t b, bool) { serial->write(b); });

  // The web page: the server only sees the hub; the link moves things
  // between the hub and the board on the engine thread, between slices.
  std::unique_ptr<host::web::WebHub> web_hub;
  std::unique_ptr<host::web::WebServer> web_server;
  std::unique_ptr<host::web::BoardLink> web;
  if (opt.web_port >= 0) {
    web_hub = std::make_unique<host::web::WebHub>();
    web_server = std::make_unique<host::web::WebServer>(*web_hub);
    std::string error;
    if (!web_server->start(opt.web_port, &error)) {
      std::fprintf(stderr, "s3cev40-sim: --web: %s\n", error.c_str());
      return kExitBadInput;
    }
    web = std::make_unique<host::web::BoardLink>(*web_hub, e);
    std::fprintf(stderr, "web: http://127.0.0.1:%d/\n", web_server->port());
  }
  auto publish = [&] {
    if (web) web->publish();
  };
  publish();

  std::unique_ptr<host::gdb::Server> gdb;
  if (opt.gdb_port >= 0) {
    gdb = std::make_unique<host::gdb::Server>(e);
    std::string error;
    if (!gdb->start(opt.gdb_port, &error)) {
      std::fprintf(stderr, "s3cev40-sim: --gdb: %s\n", error.c_str());
      return kExitBadInput;
    }
    std::fprintf(stderr, "gdb: listening on 127.0.0.1:%d\n", gdb->port());
    if (opt.gdb_wait) e.pause();
  }
  bool page_shown = web && !opt.headless;

  host::ScriptRunner script(e, std::move(actions), [](const std::string& s) { std::fprintf(stderr, "%s\n", s.c_str()); });
  bool has_script = !opt.script.empty();
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> script_log(nullptr, &std::fclose);
  if (!opt.script_log.empty()) {
    script_log.reset(std::fopen(opt.script_log.c_str(), "w"));
    if (!script_log) {
      std::fprintf(stderr, "s3cev40-sim: --script-log: cannot write %s\n", opt.script_log.c_str());
      return kExitBadInput;
    }
  }
  script.set_match_log([&script_log](const std::string& s) {
    std::FILE* f = script_log ? script_log.get() : stderr;
    std::fprintf(f, "%s\n", s.c_str());
    std::fflush(f);
  });

  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  auto start = std::chrono::steady_clock::now();
  std::vector<std::uint8_t> input;
  bool told_stop = false;

  Engine::Serve serve;
  serve.limit = opt.run_limit;
  serve.run_slice = [&](Time end) { script.advance(end); };
  serve.between = [&] {
    publish();
    input.clear();
    serial->poll_input(input, e.machine().board().uart0.host_room());  // the rest waits with the sender
    for (std::uint8_t b : input) e.machine().uart0_send(std::string(1, static_cast<char>(b)));
    if (web) web->apply_inputs();
    if (e.machine().stopped() && web && !opt.headless && !told_stop) {
      // Someone is looking at the page: leave it up to show why.
      told_stop = true;
      std::fprintf(stderr, "s3cev40-sim: the board stopped: %s; the web page stays up until Ctrl-C\n",
                   e.machine().stop_reason().c_str());
    }
  };
  serve.done = [&] {
    // A stopped board stays for a debugger to look at while it is connected.
    bool looked_at = gdb && gdb->connected();
    return g_interrupted || script.quit() || (has_script && script.finished() && opt.run_limit == kNever && opt.headless) ||
           (gdb && !page_shown && e.machine().stopped() && !looked_at);
  };
  serve.stay_on_stop = page_shown || gdb;
  e.serve(serve);
  if (gdb) gdb->finish(e.machine().stopped(), e.machine().stop_reason());

  serial->flush();
  audio->close();
  if (recorder) {
    std::unique_ptr<host::GifWriter> gif = recorder->stop();
    if (!gif->ok()) {
      std::fprintf(stderr, "s3cev40-sim: --record: %s: %s\n", opt.record.c_str(), gif->error().c_str());
      return kExitBadInput;
    }
  }
  if (vcd) vcd->close();
  summary(e, start);
  if (!opt.screenshot.empty()) {
    std::string error;
    if (!host::write_panel_png(opt.screenshot, e.board().lcd_panel, &error)) {
      std::fprintf(stderr, "s3cev40-sim: --screenshot: %s\n", error.c_str());
      return kExitBadInput;
    }
  }
  if (e.machine().stopped()) {
    std::fprintf(stderr, "s3cev40-sim: the board stopped: %s (pc 0x%08x)\n", e.machine().stop_reason().c_str(),
                 e.machine().stop_pc());
    return kExitBoardStopped;
  }
  if (script.failures() > 0) return kExitScriptFailed;
  return kExitOk;
}

}  // namespace sim::app
