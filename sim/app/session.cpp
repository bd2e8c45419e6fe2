#include "app/session.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/audio.h"
#include "core/output_file.h"
#include "engine/engine.h"
#include "host/gdb/server.h"
#include "host/media/gif_recorder.h"
#include "host/media/png.h"
#include "host/script/input_recorder.h"
#include "host/screen/panel_view.h"
#include "host/script/junit.h"
#include "host/script/runner.h"
#include "host/serial/endpoint.h"
#include "host/trace/board_trace.h"
#include "host/trace/coverage.h"
#include "host/trace/line_table.h"
#include "host/trace/profile.h"
#include "host/trace/mmio_trace.h"
#include "host/web/board_link.h"
#include "host/web/server.h"
#include "host/web/time_machine_link.h"
#include "core/duration.h"
#include "machine/snapshot.h"

namespace sim::app {

namespace {

// The handler only sets this flag, which done() reads, so Ctrl-C ends the run in the normal way
// and the outputs still get closed.
volatile std::sig_atomic_t g_interrupted = 0;
void on_signal(int) { g_interrupted = 1; }

using WallClock = std::chrono::steady_clock;

// The board's figures are the last board's: after a restart, its speed is
// over the wall time since it booted.
void summary(Engine& e, WallClock::time_point start, WallClock::time_point board_start) {
  auto since = [](WallClock::time_point t) { return std::chrono::duration<double>(WallClock::now() - t).count(); };
  double wall = since(start), board_wall = since(board_start);
  double virt = to_seconds(e.now());
  const Cpu& cpu = e.board().cpu;
  std::string which;
  if (e.generation() > 1) {
    char booted[96];
    std::snprintf(booted, sizeof booted, " of board %llu (booted %.3f s into the run)",
                  static_cast<unsigned long long>(e.generation()), wall - board_wall);
    which = booted;
  }
  double speed = board_wall > 0 ? virt / board_wall : 0.0;
  std::fprintf(stderr,
               "s3cev40-sim: virtual %.6f s%s, %llu instructions (%llu skipped), wall %.3f s, speed %.*fx real time\n",
               virt, which.c_str(), static_cast<unsigned long long>(cpu.instructions()),
               static_cast<unsigned long long>(cpu.skipped()), wall, speed >= 0.1 || speed == 0 ? 2 : 5, speed);
}

// The prepare callback outlives this function: it holds opt by reference, so the options must
// outlive the engine, and shares ownership of the filter.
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
    // Comes before the trace test because the assets are needed whether or not accesses are
    // logged.
    place_assets(m, opt);
    if (!trace) return;
    Board& b = m.board();
    b.bus.set_trace([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); },
                    [filter](std::uint32_t a, const std::string& block, const char* r) {
                      return filter->matches(a, block, r);
                    },
                    Bus::describe_fields);
    // A skipped wait reads its registers many times over: one line says so,
    // unless the filter selects none of them (a delay loop reads none).
    bool all = opt.trace_filter.empty();
    b.cpu.on_skip([&b, all](std::uint32_t pc, std::uint64_t passes, std::uint32_t length,
                            const std::vector<std::uint32_t>& registers) {
      if (!all && std::none_of(registers.begin(), registers.end(), [&b](std::uint32_t a) { return b.bus.traces(a); }))
        return;
      std::fprintf(stderr, "%.9fs pc=0x%08x skipped %llu passes of a pure wait (%u instructions each)\n",
                   to_seconds(b.now()), pc, static_cast<unsigned long long>(passes), length);
    });
  };
  return c;
}

// An option's file or value that cannot be used: the program ends with status 2.
struct BadInput : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One run of the program: the board's engine and the endpoints the options ask for.
class Session {
 public:
  explicit Session(const Options& opt);  // throws BadInput
  int run();

 private:
  void check_report_path();
  void open_board();
  void open_recorder();
  void open_serial();
  void open_web();
  void open_gdb();
  void open_script_log();
  void open_input_recorder();
  void open_firmware_traces();
  void between();
  void keep_outputs();
  std::string failed_output() const;
  void run_slice(Time end);
  void restore(const std::string& path);
  bool done() const;
  void close_outputs();
  int exit_status();

  const Options& opt_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<AudioEndpoints> audio_;
  std::unique_ptr<host::BoardTrace> vcd_;
  std::unique_ptr<host::ScriptRunner> script_;
  std::unique_ptr<host::InputRecorder> inputs_;
  std::unique_ptr<host::LineTable> lines_;
  std::unique_ptr<host::Coverage> coverage_;
  std::unique_ptr<host::Profile> profile_;
  std::unique_ptr<host::PanelRecorder> recorder_;
  std::unique_ptr<host::PanelView> screenshot_view_;  // the picture at the end is looked at
  std::unique_ptr<host::SerialEndpoint> serial_;
  std::unique_ptr<host::web::WebHub> web_hub_;
  std::unique_ptr<host::web::WebServer> web_server_;
  std::unique_ptr<host::web::BoardLink> web_;
  std::unique_ptr<host::web::TimeMachineLink> web_time_machine_;
  std::unique_ptr<host::gdb::Server> gdb_;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> script_log_{nullptr, &std::fclose};
  std::string script_log_error_;
  std::vector<std::uint8_t> input_;
  bool told_stop_ = false;
  WallClock::time_point board_start_;  // when the board now running booted
  Time flushed_at_ = 0;                // board time of the outputs' last flush
  std::string output_error_;           // the first output that could not be written
  WallClock::time_point start_ = WallClock::now();
  mutable bool wall_timed_out_ = false;
  std::string run_end_;  // what ended the run, when not its time, a quit or the script's end
  bool wall_ran_out() const;
  void write_junit(int status);
  std::optional<TrapWatch::Trap> trap_;  // the first, with --on-fatal stop
  void trapped(const TrapWatch::Trap& t);
  std::string trap_text(const TrapWatch::Trap& t) const;
  Time board_from_ = 0;  // the moment the board starts from: 0, or a restored snapshot's
  bool snapshot_taken_ = false;
  std::string snapshot_error_;
};

Session::Session(const Options& opt) : opt_(opt) {
  // Written only at the end: a path that cannot be written is told now.
  if (!opt_.screenshot.empty()) {
    try {
      check_output_path(opt_.screenshot);
    } catch (const OutputFileError& e) {
      throw BadInput(std::string("--screenshot: ") + e.what());
    }
  }
  check_report_path();
  open_board();
  open_input_recorder();
  open_firmware_traces();
  open_recorder();
  open_serial();
  open_web();
  open_gdb();
  open_script_log();
}

void Session::open_board() {
  std::vector<host::ScriptAction> actions;
  try {
    engine_ = std::make_unique<Engine>(engine_config(opt_));
    // A name that selects nothing would make an empty trace look like a quiet board.
    if (opt_.trace_mmio) host::MmioFilter(opt_.trace_filter).check(host::MmioFilter::names_on(engine_->board().bus));
    if (!opt_.restore.empty()) restore(opt_.restore);
    audio_ = std::make_unique<AudioEndpoints>(*engine_, opt_);
    if (!opt_.vcd.empty())
      vcd_ = std::make_unique<host::BoardTrace>(*engine_, opt_.vcd,
                                                host::VcdWriter::Options{opt_.vcd_tick, opt_.vcd_vectors == "whole"});
    if (!opt_.script.empty()) actions = host::load_script(opt_.script);
  } catch (const std::exception& e) {
    throw BadInput(e.what());
  }
  engine_->set_speed(opt_.speed_factor);
  // The run may end at any moment: the frame on the panel then is needed as it was.
  if (!opt_.screenshot.empty()) screenshot_view_ = std::make_unique<host::PanelView>(*engine_);
  script_ = std::make_unique<host::ScriptRunner>(*engine_, std::move(actions),
                                                 [](const std::string& s) { std::fprintf(stderr, "%s\n", s.c_str()); });
  if (opt_.on_fatal == "stop") {
    auto watch = [this](Machine& m) { m.traps().on_trap([this](const TrapWatch::Trap& t) { trapped(t); }); };
    watch(engine_->machine());
    engine_->on_restart(watch);
  }
}

// A fatal trap or a guest exception ends the run, unless someone looks at
// the board (the page, a debugger): it stays for them, and the exit status
// tells of it all the same.
void Session::trapped(const TrapWatch::Trap& t) {
  if (trap_) return;
  trap_ = t;
  bool looked_at = (web_ && !opt_.headless) || (gdb_ && gdb_->connected());
  if (!looked_at) engine_->quit();
}

std::string Session::trap_text(const TrapWatch::Trap& t) const {
  char pc[16];
  std::snprintf(pc, sizeof pc, "0x%08x", t.pc);
  std::string where = pc;
  if (std::optional<Symbol> f = engine_->machine().image().at(t.pc)) where += " in " + f->name;
  if (t.kind == TrapWatch::Trap::FatalTrap) {
    std::string after;
    if (!t.cause.empty())
      after = std::string(", after ") + (std::string("aeiouAEIOU").find(t.cause[0]) != std::string::npos ? "an " : "a ") +
              t.cause + " at pc " + where;
    return "the firmware stopped in a fatal trap: " + t.what + " (at " + host::script_time(t.at) + after + ")";
  }
  return "guest exception: " + t.what + " at pc " + where + " at " + host::script_time(t.at) +
         ", which no handler of the firmware reported";
}

void Session::restore(const std::string& path) {
  try {
    board_from_ = load_snapshot(engine_->machine(), path).asked;
  } catch (const SnapshotError& e) {
    throw BadInput(std::string("--restore: ") + e.what());
  }
}

// One slice of the paced loop; --snapshot-at's moment ends a slice of its own.
void Session::run_slice(Time end) {
  if (!snapshot_taken_ && opt_.snapshot_time != kNever && end >= opt_.snapshot_time) {
    script_->advance(opt_.snapshot_time);
    if (engine_->now() < opt_.snapshot_time) return;  // a stop or a pause came first
    snapshot_taken_ = true;
    try {
      save_snapshot(engine_->machine(), opt_.snapshot_file, opt_.snapshot_time);
    } catch (const SnapshotError& e) {
      snapshot_error_ = std::string("--snapshot-at: ") + e.what();
      return;
    }
  }
  script_->advance(end);
}

void Session::open_input_recorder() {
  if (opt_.record_inputs.empty()) return;
  inputs_ = std::make_unique<host::InputRecorder>(*engine_);
  if (!opt_.restore.empty()) inputs_->set_origin("the snapshot " + opt_.restore);
  std::string error;
  if (!inputs_->write_to(opt_.record_inputs, &error)) throw BadInput("--record-inputs: " + error);
}

// --coverage and --profile: the image's line table, and a hook on every block.
void Session::open_firmware_traces() {
  if (opt_.coverage.empty() && opt_.profile.empty()) return;
  try {
    lines_ = std::make_unique<host::LineTable>(host::LineTable::load(opt_.image));
  } catch (const std::runtime_error& e) {
    throw BadInput(std::string(opt_.coverage.empty() ? "--profile: " : "--coverage: ") + e.what());
  }
  for (const std::string* path : {&opt_.coverage, &opt_.profile}) {
    try {
      if (!path->empty()) check_output_path(*path);
    } catch (const OutputFileError& e) {
      throw BadInput(std::string(path == &opt_.coverage ? "--coverage: " : "--profile: ") + e.what());
    }
  }
  if (!opt_.coverage.empty()) coverage_ = std::make_unique<host::Coverage>(*engine_);
  if (!opt_.profile.empty()) profile_ = std::make_unique<host::Profile>(*engine_, *lines_);
}

void Session::open_recorder() {
  if (opt_.record.empty()) return;
  std::string error;
  std::unique_ptr<host::GifWriter> gif = host::GifWriter::to_file(opt_.record, &error);
  if (!gif) throw BadInput("--record: " + error);
  recorder_ = std::make_unique<host::PanelRecorder>(*engine_);
  recorder_->start(std::move(gif));
}

void Session::open_serial() {
  try {
    serial_ = host::make_serial_endpoint(opt_.serial);
  } catch (const std::exception& e) {
    throw BadInput(std::string("--serial: ") + e.what());
  }
  host::SerialEndpoint* serial = serial_.get();
  engine_->on_uart([serial](std::uint8_t b, bool) { serial->write(b); });
}

// The web page: the server only sees the hub; the link moves things between
// the hub and the board on the engine thread, between slices.
void Session::open_web() {
  if (opt_.web_port < 0) return;
  web_hub_ = std::make_unique<host::web::WebHub>();
  web_server_ = std::make_unique<host::web::WebServer>(*web_hub_);
  for (const std::string& h : opt_.web_hosts) web_server_->allow_host(h);
  std::string error;
  if (!web_server_->start(opt_.web_port, &error)) throw BadInput("--web: " + error);
  web_ = std::make_unique<host::web::BoardLink>(*web_hub_, *engine_);
  web_time_machine_ = std::make_unique<host::web::TimeMachineLink>(*web_hub_, *engine_);
  std::fprintf(stderr, "web: http://127.0.0.1:%d/\n", web_server_->port());
  web_->publish();
}

void Session::open_gdb() {
  if (opt_.gdb_port < 0) return;
  gdb_ = std::make_unique<host::gdb::Server>(*engine_);
  std::string error;
  if (!gdb_->start(opt_.gdb_port, &error)) throw BadInput("--gdb: " + error);
  std::fprintf(stderr, "gdb: listening on 127.0.0.1:%d\n", gdb_->port());
  // Only reached with a debugger port, as parse_options refuses --gdb-wait without --gdb.
  if (opt_.gdb_wait) engine_->pause();
}

// The report is written at the end: a path it cannot be written to is told before the run.
void Session::check_report_path() {
  if (opt_.junit.empty()) return;
  try {
    check_output_path(opt_.junit);
  } catch (const OutputFileError& e) {
    throw BadInput(std::string("--junit: ") + e.what());
  }
}

// Where the script's matched waits are told: a file, or stderr.
void Session::open_script_log() {
  if (!opt_.script_log.empty()) {
    script_log_.reset(std::fopen(opt_.script_log.c_str(), "w"));
    if (!script_log_) throw BadInput("--script-log: " + opt_.script_log + ": " + std::strerror(errno));
  }
  script_->set_match_log(
      [this](const std::string& s) {
        if (!opt_.script_log.empty() && !script_log_) return;  // closed at the end
        std::FILE* f = script_log_ ? script_log_.get() : stderr;
        bool written = std::fprintf(f, "%s\n", s.c_str()) >= 0;
        if ((std::fflush(f) != 0 || !written) && script_log_ && script_log_error_.empty())
          script_log_error_ = opt_.script_log + ": " + std::strerror(errno);
      },
      !opt_.script_log.empty());
  for (const std::string& t : opt_.fail_uart) script_->fail_on_uart(t);
}

// Between two slices: the page, the console's input, the page's inputs.
void Session::between() {
  Engine& e = *engine_;
  if (web_) web_->publish();
  input_.clear();
  serial_->poll_input(input_, e.machine().uart0_room());  // the rest waits with the sender
  e.machine().uart0_send({reinterpret_cast<const char*>(input_.data()), input_.size()});
  if (web_) web_->apply_inputs();
  keep_outputs();
  if (e.machine().stopped() && web_ && !opt_.headless && !told_stop_) {
    // Someone is looking at the page: leave it up to show why.
    told_stop_ = true;
    std::fprintf(stderr, "s3cev40-sim: the board stopped: %s; the web page stays up until Ctrl-C\n",
                 e.machine().stop_reason().c_str());
  }
}

bool Session::wall_ran_out() const {
  if (opt_.timeout_wall_seconds <= 0) return false;
  if (!wall_timed_out_)
    wall_timed_out_ =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count() >= opt_.timeout_wall_seconds;
  return wall_timed_out_;
}

// The files written as the run goes reach the disk at least once a second
// of virtual time; the first that cannot be written ends the run.
void Session::keep_outputs() {
  Time now = engine_->now();  // back to 0 on a restart
  if (now < flushed_at_ || now - flushed_at_ >= kSecond) {
    flushed_at_ = now;
    audio_->flush();
  }
  if (vcd_) vcd_->keep_up();
  if (output_error_.empty()) output_error_ = failed_output();
}

// "--OPTION: PATH: why" of the first output that failed, or empty.
std::string Session::failed_output() const {
  if (std::string e = audio_->error(); !e.empty()) return "--audio-out: " + e;
  if (vcd_ && !vcd_->writer().ok()) return "--vcd: " + vcd_->writer().error();
  if (recorder_ && recorder_->writer() && !recorder_->writer()->ok())
    return "--record: " + opt_.record + ": " + recorder_->writer()->error();
  if (!script_log_error_.empty()) return "--script-log: " + script_log_error_;
  if (std::string e = serial_->output_error(); !e.empty()) return "--serial " + opt_.serial + ": " + e;
  return {};
}

bool Session::done() const {
  const Engine& e = *engine_;
  bool page_shown = web_ && !opt_.headless;
  // A stopped board stays for a debugger to look at while it is connected.
  bool looked_at = gdb_ && gdb_->connected();
  bool script_over = !opt_.script.empty() && script_->finished() && opt_.run_limit == kNever && opt_.headless;
  return g_interrupted || script_->quit() || script_over || wall_ran_out() || !output_error_.empty() ||
         !snapshot_error_.empty() ||
         (gdb_ && !page_shown && const_cast<Engine&>(e).machine().stopped() && !looked_at);
}

int Session::run() {
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  auto start = start_;
  board_start_ = start;
  engine_->on_restart([this](Machine&) { board_start_ = WallClock::now(); });
  Engine::Serve serve;
  // --run-for counts from where the board starts: 0, or the moment a restored snapshot was taken for.
  serve.limit = opt_.run_limit == kNever ? kNever : board_from_ + opt_.run_limit;
  serve.run_slice = [this](Time end) { run_slice(end); };
  serve.between = [this] { between(); };
  serve.done = [this] { return done(); };
  serve.stay_on_stop = (web_ && !opt_.headless) || gdb_;
  engine_->serve(serve);
  if (gdb_) gdb_->finish(engine_->machine().stopped(), engine_->machine().stop_reason());
  script_->finish();
  close_outputs();
  summary(*engine_, start, board_start_);
  int status = exit_status();
  write_junit(status);
  return status;
}

// The outputs that are only complete at the end, each finished whatever
// became of the others.
void Session::close_outputs() {
  serial_->flush();
  // The time machine's files: each is closed or written whatever became of another.
  std::string traces_error, error;
  if (inputs_ && !inputs_->close()) traces_error = "--record-inputs: " + inputs_->error();
  if (coverage_ && !replace_file(opt_.coverage, coverage_->lcov(*lines_, "s3cev40"), &error) && traces_error.empty())
    traces_error = "--coverage: " + error;
  if (profile_ && !replace_file(opt_.profile, profile_->folded(), &error) && traces_error.empty())
    traces_error = "--profile: " + error;
  audio_->close();
  std::string gif_error;
  if (recorder_) {
    std::unique_ptr<host::GifWriter> gif = recorder_->stop();
    if (!gif->ok()) gif_error = "--record: " + opt_.record + ": " + gif->error();
  }
  if (vcd_) vcd_->close();
  if (script_log_ && std::fclose(script_log_.release()) != 0 && script_log_error_.empty())
    script_log_error_ = opt_.script_log + ": " + std::strerror(errno);
  if (output_error_.empty()) output_error_ = !gif_error.empty() ? gif_error : failed_output();
  if (output_error_.empty()) output_error_ = traces_error;
}

// When several apply, what ended the run comes first, then failed checks, then lines left pending.
int Session::exit_status() {
  Engine& e = *engine_;
  if (!snapshot_error_.empty()) throw BadInput(snapshot_error_);
  if (opt_.snapshot_time != kNever && !snapshot_taken_)
    throw BadInput("--snapshot-at: the run ended at " + format_duration(e.now()) + ", before " +
                   format_duration(opt_.snapshot_time) + "; no snapshot written");
  if (!opt_.screenshot.empty()) {
    std::string error;
    if (!host::write_panel_png(opt_.screenshot, e.board().lcd_panel, &error) && output_error_.empty())
      output_error_ = "--screenshot: " + error;
  }
  if (!output_error_.empty()) {
    std::fprintf(stderr, "s3cev40-sim: %s\n", output_error_.c_str());
    return kExitBadInput;
  }
  if (e.machine().stopped()) {
    char pc[16];
    std::snprintf(pc, sizeof pc, "0x%08x", e.machine().stop_pc());
    run_end_ = "the board stopped: " + e.machine().stop_reason() + " (pc " + pc + ")";
    std::fprintf(stderr, "s3cev40-sim: %s\n", run_end_.c_str());
    return kExitBoardStopped;
  }
  // The firmware stays in its trap: the board runs on, the watch is stopped all the same.
  if (trap_) {
    run_end_ = trap_text(*trap_);
    std::fprintf(stderr, "s3cev40-sim: %s\n", run_end_.c_str());
    return trap_->kind == TrapWatch::Trap::FatalTrap ? kExitFatalTrap : kExitGuestException;
  }
  if (wall_timed_out_) {
    run_end_ = "--timeout-wall " + opt_.timeout_wall + " ran out at virtual " + host::script_time(e.now());
    std::fprintf(stderr, "s3cev40-sim: %s\n", run_end_.c_str());
    return kExitWallTimeout;
  }
  if (script_->failures() > 0) return kExitScriptFailed;
  if (script_->pending() > 0) {
    run_end_ = std::to_string(script_->pending()) + " script line(s) pending when the run ended";
    return kExitPending;
  }
  return kExitOk;
}

// One test case per checking line (and per line that failed), one per
// whole-run check, and one for the run itself.
void Session::write_junit(int status) {
  if (opt_.junit.empty()) return;
  using host::JunitCase;
  using host::LineResult;
  host::JunitSuite suite;
  std::string script = opt_.script.empty() ? "run" : std::filesystem::path(opt_.script).filename().string();
  suite.name = script;
  suite.seconds = to_seconds(engine_->now());
  const auto& actions = script_->actions();
  const auto& results = script_->results();
  for (std::size_t i = 0; i < actions.size(); ++i) {
    const host::ScriptAction& a = actions[i];
    const LineResult& r = results[i];
    if (!a.checks() && r.status != LineResult::Status::Failed && r.status != LineResult::Status::Pending) continue;
    JunitCase c;
    c.name = std::to_string(a.line) + ": " + a.text;
    c.classname = script;
    c.file = a.source;
    c.line = a.line;
    c.type = a.verb;
    c.seconds = r.end > r.start ? to_seconds(r.end - r.start) : 0;
    c.message = r.message;
    switch (r.status) {
      case LineResult::Status::Passed: c.outcome = JunitCase::Outcome::Passed; break;
      case LineResult::Status::Failed: c.outcome = JunitCase::Outcome::Failed; break;
      case LineResult::Status::Pending:
        c.outcome = JunitCase::Outcome::Failed;
        c.type = "pending";
        break;
      case LineResult::Status::NotRun:
      case LineResult::Status::Running:
        c.outcome = JunitCase::Outcome::Skipped;
        c.message = "not carried out: the run ended before it";
        break;
    }
    suite.cases.push_back(c);
  }
  for (const auto& check : script_->run_checks()) {
    JunitCase c;
    c.name = check.name;
    c.classname = script;
    c.type = "fail-uart";
    c.outcome = check.result.status == LineResult::Status::Failed ? JunitCase::Outcome::Failed : JunitCase::Outcome::Passed;
    c.message = check.result.message;
    suite.cases.push_back(c);
  }
  JunitCase run;
  run.name = "run";
  run.classname = script;
  run.seconds = suite.seconds;
  bool ended_badly = status == kExitBoardStopped || status == kExitWallTimeout || status == kExitFatalTrap ||
                     status == kExitGuestException;
  run.outcome = ended_badly ? JunitCase::Outcome::Failed : JunitCase::Outcome::Passed;
  run.type = "exit status " + std::to_string(status);
  run.message = run_end_;
  suite.cases.push_back(run);
  std::string error;
  if (!replace_file(opt_.junit, host::junit_xml(suite), &error)) throw BadInput("--junit: " + error);
}

}  // namespace

int run_session(const Options& opt) {
  // A console or page whose reader went away is told by the write's error
  // and taken as closed; the run goes on to its end.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    Session s(opt);
    return s.run();
  } catch (const BadInput& e) {
    std::fprintf(stderr, "s3cev40-sim: %s\n", e.what());
    return kExitBadInput;
  }
}

}  // namespace sim::app
