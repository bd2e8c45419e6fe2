#pragma once
// The program's end of UART0.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim::app {

class SerialPort {
 public:
  virtual ~SerialPort() = default;
  virtual void write(std::uint8_t byte) = 0;
  // Bytes that arrived from the host since the last call; never blocks.
  virtual void poll(std::vector<std::uint8_t>& in) = 0;
  virtual void flush() {}
};

// "stdio", "pty", "tcp:PORT" or "none"; throws std::invalid_argument.
std::unique_ptr<SerialPort> open_serial(const std::string& spec);

}  // namespace sim::app
