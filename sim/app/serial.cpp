/*
 * Provides the host end of the serial line as either a sink that drops everything or the process's
 * own stdin and stdout, chosen by name.
 */
#include "app/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <stdexcept>

namespace sim::app {

namespace {

class NoSerial : public SerialPort {
 public:
  void write(std::uint8_t) override {}
  void poll(std::vector<std::uint8_t>&) override {}
};

// Plain stdout/stdin; replaced by the raw-terminal endpoint of sim/host.
class StdioSerial : public SerialPort {
 public:
  void write(std::uint8_t b) override { ::write(STDOUT_FILENO, &b, 1); }
  void poll(std::vector<std::uint8_t>& in) override {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    // The zero timeout makes this return at once when nothing is waiting. End of file keeps a
    // descriptor readable, so eof_ is remembered to stop further reads; a read error counts as the
    // end too.
    while (!eof_ && ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
      std::uint8_t buf[256];
      ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
      if (n <= 0) {
        eof_ = true;
        break;
      }
      in.insert(in.end(), buf, buf + n);
    }
  }

 private:
  bool eof_ = false;
};

}  // namespace

std::unique_ptr<SerialPort> open_serial(const std::string& spec) {
  if (spec == "none") return std::make_unique<NoSerial>();
  if (spec == "stdio") return std::make_unique<StdioSerial>();
  throw std::invalid_argument("unknown endpoint \"" + spec + "\" (stdio, pty, tcp:PORT or none)");
}

}  // namespace sim::app
