#include "app/session.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>

#include "app/audio.h"
#include "core/duration.h"
#include "host/png.h"
#include "host/script.h"
#include "host/serial_endpoint.h"
#include "host/web/board_link.h"
#include "host/web/server.h"
#include "machine/machine.h"

namespace sim::app {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;
void on_signal(int) { g_interrupted = 1; }

// Virtual time run between two looks at the wall clock and the host.
constexpr Time kSlice = 2 * kMillisecond;

void summary(Machine& m, std::chrono::steady_clock::time_point start) {
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double virt = to_seconds(m.board().now());
  std::fprintf(stderr, "s3cev40-sim: virtual %.6f s, %llu instructions, wall %.3f s, speed %.2fx real time\n", virt,
               static_cast<unsigned long long>(m.board().cpu.instructions()), wall, wall > 0 ? virt / wall : 0.0);
}

}  // namespace

int run_session(const Options& opt) {
  std::unique_ptr<Machine> machine;
  std::vector<host::ScriptAction> actions;
  std::unique_ptr<AudioEndpoints> audio;
  try {
    Machine::Options mo;
    mo.board.cycles_per_instruction = opt.cycles_per_instruction;
    mo.board.seed = opt.seed;
    mo.calibrate =
        opt.calibrate == "manual" ? Machine::Options::Calibration::kManual : Machine::Options::Calibration::kAuto;
    mo.start_mode = opt.mode;
    machine = std::make_unique<Machine>(opt.image, mo);
    place_assets(*machine, opt);
    audio = std::make_unique<AudioEndpoints>(*machine, opt);
    if (!opt.script.empty()) actions = host::load_script(opt.script);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "s3cev40-sim: %s\n", e.what());
    return kExitBadInput;
  }
  Machine& m = *machine;
  if (opt.trace_mmio) m.board().bus.set_trace([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });

  std::unique_ptr<host::SerialEndpoint> serial;
  try {
    serial = host::make_serial_endpoint(opt.serial);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "s3cev40-sim: --serial: %s\n", e.what());
    return kExitBadInput;
  }
  m.on_uart0([&](std::uint8_t b, bool) { serial->write(b); });

  // The web page: the server only sees the hub; the link moves things
  // between the hub and the board on this thread, between slices.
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
    web = std::make_unique<host::web::BoardLink>(*web_hub, m.board());
    m.on_uart0([&](std::uint8_t b, bool) { web->uart_output(b); });
    std::fprintf(stderr, "web: http://127.0.0.1:%d/\n", web_server->port());
  }
  auto publish = [&] {
    if (web) web->publish({opt.speed_factor, m.stopped(), m.stopped() ? m.stop_reason() : std::string()});
  };
  publish();

  host::ScriptRunner script(m, std::move(actions), [](const std::string& s) { std::fprintf(stderr, "%s\n", s.c_str()); });
  bool has_script = !opt.script.empty();

  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  auto start = std::chrono::steady_clock::now();
  std::vector<std::uint8_t> input;

  while (!g_interrupted && !m.stopped() && !script.quit()) {
    Time now = m.board().now();
    if (now >= opt.run_limit) break;
    if (has_script && script.finished() && opt.run_limit == kNever && opt.headless) break;
    Time end = std::min(opt.run_limit, now + kSlice);
    script.advance(end);
    publish();

    input.clear();
    serial->poll_input(input, m.board().uart0.host_room());  // the rest waits with the sender
    for (std::uint8_t b : input) m.board().uart0.host_send(b);
    if (web) web->apply_inputs();

    if (opt.speed_factor > 0) {
      auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(to_seconds(m.board().now()) / opt.speed_factor));
      std::this_thread::sleep_until(due);
    }
  }
  serial->flush();
  audio->close();
  summary(m, start);
  if (!opt.screenshot.empty()) {
    std::string error;
    if (!host::write_panel_png(opt.screenshot, m.board().lcd_panel, &error)) {
      std::fprintf(stderr, "s3cev40-sim: --screenshot: %s\n", error.c_str());
      return kExitBadInput;
    }
  }

  if (m.stopped() && web && !opt.headless) {
    // Someone is looking at the page: leave it up to show why.
    publish();
    std::fprintf(stderr, "s3cev40-sim: the board stopped: %s; the web page stays up until Ctrl-C\n",
                 m.stop_reason().c_str());
    while (!g_interrupted) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (m.stopped()) {
    std::fprintf(stderr, "s3cev40-sim: the board stopped: %s (pc 0x%08x)\n", m.stop_reason().c_str(), m.stop_pc());
    return kExitBoardStopped;
  }
  if (script.failures() > 0) return kExitScriptFailed;
  return kExitOk;
}

}  // namespace sim::app
