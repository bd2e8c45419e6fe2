#pragma once
// Every input the board receives, from wherever it comes (the page, the
// console, a script, the debugger), written as a script of absolute virtual
// times: run with --script, on a board that starts where this one started,
// it gives the same run. Presses with a hold become `touch`, `key` and
// `button` lines; presses held until released, `*-down` and `*-up` lines;
// console bytes taken at one moment, one `uart` line. The calibrating
// person of --calibrate auto is part of the board, not an input. Each board
// the engine boots, and each snapshot loaded, starts the recording anew.
#include <memory>
#include <string>
#include <vector>

#include "core/output_file.h"
#include "engine/engine.h"

namespace sim::host {

class InputRecorder {
 public:
  explicit InputRecorder(Engine& e);
  ~InputRecorder();
  InputRecorder(const InputRecorder&) = delete;
  InputRecorder& operator=(const InputRecorder&) = delete;

  // Also writes the lines to `path` as they come (false, with `error`, when it cannot).
  bool write_to(const std::string& path, std::string* error);
  // A comment on where the board started ("a fresh board", "snapshot s.snap").
  void set_origin(const std::string& origin);
  // The script so far, ending with a `quit` at the present moment.
  std::string script();
  // Writes the closing `quit`; false when the file could not be written whole (error() says why).
  bool close();
  const std::string& error() const { return error_; }

  // The time as a script line gives it: a little before `t`, so that the
  // line's action falls on the same block boundary as the input did.
  static std::string stamp(Time t);

 private:
  void attach(Machine& m);
  void add(const std::string& action);
  void flush_uart();
  std::string header() const;
  void restart_file();
  void write(const std::string& text);

  Engine& engine_;
  std::shared_ptr<InputRecorder*> self_;  // what the board's listeners reach; cleared when this goes
  std::string origin_ = "a fresh board";
  std::vector<std::string> lines_;
  std::string uart_;  // console bytes of one moment, not yet a line
  Time uart_at_ = 0;
  std::string path_;
  std::unique_ptr<OutputStream> file_;  // on disk line by line: a killed run leaves what it got
  std::string error_;
};

// Bytes as a quoted script argument: printable ASCII as it is, the rest escaped.
std::string quote_script_text(const std::string& bytes);

}  // namespace sim::host
