#pragma once
// The host end of UART0: where the bytes leaving the board's line go and the
// bytes typed by a user come from. The run loop polls the endpoint between
// slices of virtual time, taking no more than the Uart's host queue has room
// for, and hands it to host_send, which paces it at the line rate; nothing
// here blocks or runs on a thread of its own.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim::host {

class SerialEndpoint {
 public:
  virtual ~SerialEndpoint() = default;
  // Appends at most `max` of the bytes that arrived since the last call;
  // never blocks. What is not taken stays with the sender (in the system's
  // buffers, which then hold it back), as a line without room would.
  virtual void poll_input(std::vector<std::uint8_t>& in, std::size_t max) = 0;
  void poll_input(std::vector<std::uint8_t>& in) { poll_input(in, static_cast<std::size_t>(-1)); }
  // One byte that left the board's line. Dropped while no one is attached.
  virtual void write(std::uint8_t byte) = 0;
  // Pushes out what write() could not deliver yet, waiting a bounded time.
  virtual void flush() {}
  // Why output failed otherwise than by the other end going away (a full
  // disk behind stdout); empty while it did not.
  virtual std::string output_error() const { return {}; }
  // Where a user attaches: "/dev/pts/7", "127.0.0.1:5555"; empty for stdio and none.
  virtual std::string where() const { return {}; }
};

// "stdio", "pty", "tcp:PORT" (PORT 0 picks a free one) or "none". Announces
// the pty path or TCP port on stderr ("serial: /dev/pts/7"). Throws
// std::invalid_argument for an unknown choice, std::runtime_error when the system
// refuses (port in use, no pseudo-terminals).
std::unique_ptr<SerialEndpoint> make_serial_endpoint(const std::string& choice);

// The endpoints, for tests that need their own descriptors or ports.
// stdio on the given descriptors: a terminal on in_fd is made raw until the
// endpoint is destroyed, the process exits or SIGINT/SIGTERM arrive.
std::unique_ptr<SerialEndpoint> make_stdio_endpoint(int in_fd, int out_fd);
std::unique_ptr<SerialEndpoint> make_pty_endpoint();
std::unique_ptr<SerialEndpoint> make_tcp_endpoint(std::uint16_t port);

}  // namespace sim::host
