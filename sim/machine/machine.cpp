/*
 * Puts a board, a firmware image and their watchers together and drives them through virtual time.
 * The constructor loads the image, enters `main` and hooks UART0, whose bytes then reach the
 * console log, the trap watch and the listeners. Both run_until() forms advance the CPU, and
 * state() is the one walk that saving and loading share. Symbol look-ups and memory access throw
 * for a name or address that is not there.
 */
#include "machine/machine.h"

#include <cstring>
#include <stdexcept>

namespace sim {

Machine::Machine(const std::string& elf_path) : Machine(elf_path, Options{}) {}

Machine::Machine(const std::string& elf_path, const Options& options)
    : board_(std::make_unique<Board>(options.board)),
      image_(ElfImage::load(elf_path)),
      traps_(board_->sched, board_->cpu, console_) {
  monitor_ = std::make_unique<Monitor>(*board_);
  monitor_->load(image_);
  std::optional<Symbol> main = image_.find("main");
  if (!main) throw ImageError(elf_path + ": no symbol `main` to enter");
  monitor_->enter(main->address, options.start_mode);
  if (options.calibrate == Options::Calibration::kAuto) start_calibration_operator();

  board_->uart0.set_host_sink([this](std::uint8_t b, bool garbled) {
    // The log takes the byte first, because console_grew() looks in the log for a fatal message.
    console_.append(b, garbled, board_->now());
    traps_.console_grew();
    for (auto& f : uart0_listeners_) f(b, garbled);
  });
}

void Machine::start_calibration_operator() {
  Board& b = *board_;
  calibration_view_.emplace(b.lcd_panel);
  calibration_operator_ = std::make_unique<CalibrationOperator>(
      b.sched, b.touchscreen, [&b] { return b.lcd_panel.lit() ? b.lcd_panel.image().data() : nullptr; });
  calibration_operator_->on_done([this] { calibration_view_.reset(); });
}

void Machine::state(StateIo& io) {
  board_->state(io);
  io.section("machine", [&] {
    bool calibrating = calibration_operator_ != nullptr;
    // The flag goes ahead of the operator's own fields, so that a load can create or drop the
    // operator before those fields are read.
    io(main_returned_, console_, calibrating);
    if (io.loading()) {
      if (!calibrating) {
        calibration_operator_.reset();
        calibration_view_.reset();
      } else if (!calibration_operator_) {
        start_calibration_operator();
      }
    }
    if (calibrating) io(*calibration_operator_);
    // The person looks at the panel until done.
    if (io.loading() && calibrating) {
      if (calibration_operator_->done()) calibration_view_.reset();
      else if (!calibration_view_) calibration_view_.emplace(board_->lcd_panel);
    }
  });
  if (io.loading()) {
    // Events are rearmed last, once the parts have read their fields and no bytes are left over.
    if (!io.at_end()) throw StateError("snapshot has parts this board does not know");
    board_->sched.rearm_loaded(io);
  }
}

std::vector<std::uint8_t> Machine::save_state() {
  StateIo io;
  state(io);
  return io.bytes();
}

void Machine::load_state(const std::vector<std::uint8_t>& bytes) {
  // A load overwrites the machine in place, so its present state is taken first and loaded back
  // when the new one raises StateError.
  std::vector<std::uint8_t> before = save_state();
  try {
    StateIo io(bytes);
    state(io);
  } catch (const StateError&) {
    StateIo back(before);
    state(back);
    throw;
  }
}

Cpu::Stop Machine::run_until(Time t) {
  // A halt or a return ends the loop through stopped(), not through s; a machine that has already
  // stopped runs nothing.
  while (!stopped()) {
    Cpu::Stop s = board_->cpu.run(t);
    if (s == Cpu::Stop::Returned) main_returned_ = true;
    if (s == Cpu::Stop::Break || s == Cpu::Stop::Time) return s;
  }
  return main_returned_ ? Cpu::Stop::Returned : Cpu::Stop::Halted;
}

bool Machine::run_until(const std::function<bool()>& pred, Time timeout, Time step) {
  Time end = board_->now() + timeout;
  // The condition is tested before the clock and the stop, so one that already holds succeeds even
  // with no time left.
  while (!pred()) {
    if (stopped() || board_->now() >= end) return false;
    // The last step is cut at the deadline: with a step of 1 ms and a timeout of 2.5 ms, runs that
    // end on time stop at 1, 2 and 2.5 ms. A break ends the wait at once, and pred() then gives
    // the answer.
    if (run_until(std::min(end, board_->now() + step)) == Cpu::Stop::Break) return pred();
  }
  return true;
}

std::string Machine::stop_reason() const {
  if (main_returned_) return "main returned";
  return board_->cpu.halt_reason();
}

std::uint32_t Machine::stop_pc() const { return main_returned_ ? Cpu::kReturnAddress : board_->cpu.halt_pc(); }

std::uint32_t Machine::address_of(const std::string& name) const {
  std::optional<Symbol> s = image_.find(name);
  if (!s) throw std::out_of_range("no symbol `" + name + "` in " + image_.path());
  return s->address;
}

std::optional<std::uint32_t> Machine::call(const std::string& name, const std::vector<std::uint32_t>& args,
                                           Time timeout) {
  return board_->cpu.call(address_of(name), args, timeout);
}

std::uint32_t Machine::read32(std::uint32_t addr) {
  std::uint32_t v = 0;
  std::uint8_t* p = board_->sdram(addr, 4);
  if (!p) throw std::out_of_range("read outside SDRAM: " + hex(addr));
  std::memcpy(&v, p, 4);
  return v;
}

void Machine::write32(std::uint32_t addr, std::uint32_t v) {
  std::uint8_t* p = board_->sdram(addr, 4);
  if (!p) throw std::out_of_range("write outside SDRAM: " + hex(addr));
  std::memcpy(p, &v, 4);
}

std::uint8_t Machine::read8(std::uint32_t addr) {
  std::uint8_t* p = board_->sdram(addr, 1);
  if (!p) throw std::out_of_range("read outside SDRAM: " + hex(addr));
  return *p;
}

void Machine::write8(std::uint32_t addr, std::uint8_t v) {
  std::uint8_t* p = board_->sdram(addr, 1);
  if (!p) throw std::out_of_range("write outside SDRAM: " + hex(addr));
  *p = v;
}

void Machine::uart0_send(std::string_view bytes) {
  for (char c : bytes) board_->uart0.host_send(static_cast<std::uint8_t>(c));
}

}  // namespace sim
