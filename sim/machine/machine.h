#pragma once
// A board with the monitor and a firmware image on it: what both the program
// and the tests run. Owns the console log of UART0, the watch for the
// firmware's traps, and the symbol look-ups.
#include <cstdint>
#include <functional>
#include <vector>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "board/s3cev40.h"
#include "machine/calibration_operator.h"
#include "machine/console_log.h"
#include "machine/trap_watch.h"
#include "monitor/elf_image.h"
#include "monitor/monitor.h"

namespace sim {

class Machine {
 public:
  struct Options {
    Board::Options board;
    Mode start_mode = Mode::Svc;
    // Who touches the start-up calibration targets: a simulated person who
    // watches the panel, or nobody but the user and the script.
    enum class Calibration { kAuto, kManual } calibrate = Calibration::kAuto;
  };

  // Loads the image; throws ImageError for an unusable file.
  explicit Machine(const std::string& elf_path);
  Machine(const std::string& elf_path, const Options& options);

  Board& board() { return *board_; }
  const ElfImage& image() const { return image_; }

  // Runs to virtual time t, until the board stops, or until the run control
  // breaks (Cpu::Stop::Break).
  Cpu::Stop run_until(Time t);
  Cpu::Stop run_for(Time d) { return run_until(board_->now() + d); }
  // A run that the caller made returned from `main`.
  void note_return() { main_returned_ = true; }
  // Runs until pred() holds, checking at every event and at least every
  // `step` of virtual time; false when `timeout` passed first or the board stopped.
  bool run_until(const std::function<bool()>& pred, Time timeout, Time step = kMillisecond);

  // The board has stopped: halted, or `main` returned.
  bool stopped() const { return main_returned_ || board_->cpu.halted(); }
  std::string stop_reason() const;
  std::uint32_t stop_pc() const;

  // Firmware symbols.
  std::uint32_t address_of(const std::string& name) const;  // throws std::out_of_range
  // Calls a firmware function by name; nullopt on time-out or a halt.
  std::optional<std::uint32_t> call(const std::string& name, const std::vector<std::uint32_t>& args = {},
                                    Time timeout = kSecond);

  std::uint32_t read32(std::uint32_t addr);
  void write32(std::uint32_t addr, std::uint32_t v);
  std::uint8_t read8(std::uint32_t addr);
  void write8(std::uint32_t addr, std::uint8_t v);

  // The simulated person of Calibration::kAuto; nullptr otherwise.
  CalibrationOperator* calibration_operator() { return calibration_operator_.get(); }
  void stop_calibration_operator() {
    calibration_operator_.reset();
    calibration_view_.reset();
  }

  // The whole state: the board's, and what the machine keeps of the run
  // (main returned, the console's count, the calibrating person). A load
  // that fails leaves the machine as it was; it throws StateError.
  std::vector<std::uint8_t> save_state();
  void load_state(const std::vector<std::uint8_t>& bytes);

  // UART0 as the host terminal sees it.
  const ConsoleLog& console() const { return console_; }
  std::size_t uart0_garbled() const { return console_.garbled(); }
  void on_uart0(std::function<void(std::uint8_t byte, bool garbled)> f) { uart0_listeners_.push_back(std::move(f)); }
  // Input to the board's line, paced at its rate. Every host source takes
  // from its sender only what the line's queue has room for and leaves the
  // rest with it (a terminal, a socket, the page), so nothing is dropped.
  std::size_t uart0_room() const { return board_->uart0.host_room(); }
  void uart0_send(std::string_view bytes);

  // The firmware's fatal trap, or a guest exception its handlers left unreported.
  TrapWatch& traps() { return traps_; }
  const TrapWatch& traps() const { return traps_; }

 private:
  void state(StateIo& io);
  void start_calibration_operator();

  std::unique_ptr<Board> board_;
  ElfImage image_;
  std::unique_ptr<Monitor> monitor_;
  std::unique_ptr<CalibrationOperator> calibration_operator_;
  std::optional<board::LcdPanel::Viewer> calibration_view_;  // while the operator looks
  bool main_returned_ = false;
  ConsoleLog console_;
  std::vector<std::function<void(std::uint8_t, bool)>> uart0_listeners_;
  TrapWatch traps_;
};

}  // namespace sim
