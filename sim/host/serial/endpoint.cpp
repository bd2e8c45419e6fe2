/*
 * Maps a user's choice of serial endpoint to the object that serves it, and refuses a malformed
 * choice by exception before any descriptor is opened. The send loop that empties a Backlog is
 * here too. "none" yields a real object without input or output, so callers need no null check.
 */
#include "host/serial/endpoint.h"

#include <cerrno>
#include <stdexcept>

#include "host/serial/backlog.h"

namespace sim::host {

bool Backlog::drain(const std::function<ssize_t(const char*, std::size_t)>& send) {
  while (!empty()) {
    ssize_t n = send(bytes_.data() + head_, bytes_.size() - head_);
    if (n > 0) {
      head_ += static_cast<std::size_t>(n);
      continue;
    }
    // Nothing was taken, so the same bytes are offered again; a result of 0 ends the loop below
    // instead.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    break;
  }
  if (empty()) clear();
  return true;
}

namespace {

class NoEndpoint : public SerialEndpoint {
 public:
  void poll_input(std::vector<std::uint8_t>&, std::size_t) override {}
  void write(std::uint8_t) override {}
};

std::uint16_t parse_port(const std::string& choice, const std::string& text) {
  // Digits only and at most five, so std::stoul meets no sign and cannot overflow; 99999 passes
  // here and fails the range check below.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    throw std::invalid_argument("bad port in \"" + choice + "\": expected tcp:PORT with PORT a number 0 to 65535");
  unsigned long port = std::stoul(text);
  if (port > 65535) throw std::invalid_argument("port out of range in \"" + choice + "\": 0 to 65535");
  return static_cast<std::uint16_t>(port);
}

}  // namespace

std::unique_ptr<SerialEndpoint> make_serial_endpoint(const std::string& choice) {
  if (choice == "none") return std::make_unique<NoEndpoint>();
  if (choice == "stdio") return make_stdio_endpoint(0, 1);
  if (choice == "pty") return make_pty_endpoint();
  const std::string tcp = "tcp:";
  if (choice.compare(0, tcp.size(), tcp) == 0) return make_tcp_endpoint(parse_port(choice, choice.substr(tcp.size())));
  throw std::invalid_argument("unknown serial endpoint \"" + choice + "\": expected stdio, pty, tcp:PORT or none");
}

}  // namespace sim::host
