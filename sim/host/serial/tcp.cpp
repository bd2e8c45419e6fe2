// UART0 on a TCP port of the loopback interface, for nc or socat: one client
// at a time; a second one is told so and closed, unless the first has shut
// its sending side, which then gives way. Output while no client is
// connected is dropped.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "host/serial/backlog.h"
#include "host/serial/endpoint.h"

namespace sim::host {

namespace {

constexpr char kBusy[] = "s3cev40-sim: UART0 already has a client; try again later\r\n";

class TcpEndpoint : public SerialEndpoint {
 public:
  explicit TcpEndpoint(std::uint16_t port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw error("socket");
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never reachable from another machine
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw fail("bind 127.0.0.1:" + std::to_string(port));
    if (::listen(listener_, 4) != 0) throw fail("listen");
    socklen_t len = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~TcpEndpoint() override {
    drop_client();
    ::close(listener_);
  }

  std::string where() const override { return "127.0.0.1:" + std::to_string(port_); }

  using SerialEndpoint::poll_input;
  void poll_input(std::vector<std::uint8_t>& in, std::size_t max) override {
    read_client(in, max);  // first, so that a client that just left frees the place
    for (;;) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) break;
      if (client_ >= 0 && !input_ended_) {
        ::send(fd, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        ::close(fd);
        continue;
      }
      drop_client();  // one that has finished sending gives way
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      client_ = fd;
    }
    drain();
  }

  void write(std::uint8_t byte) override {
    if (client_ < 0) return;
    out_.push(byte);
    drain();
  }

  void flush() override {
    for (int i = 0; i < 100 && client_ >= 0 && !out_.empty(); ++i) {
      ::usleep(10000);
      drain();
    }
  }

 private:
  std::runtime_error error(const std::string& what) const {
    return std::runtime_error("serial tcp: " + what + ": " + std::strerror(errno));
  }
  std::runtime_error fail(const std::string& what) {
    std::runtime_error e = error(what);
    ::close(listener_);
    return e;
  }

  // At most `max` bytes; the rest waits in the socket, whose full buffer
  // then holds the client back.
  void read_client(std::vector<std::uint8_t>& in, std::size_t max) {
    std::uint8_t buf[256];
    for (std::size_t taken = 0; client_ >= 0 && !input_ended_ && taken < max;) {
      ssize_t n = ::recv(client_, buf, std::min(sizeof buf, max - taken), MSG_DONTWAIT);
      if (n > 0) {
        in.insert(in.end(), buf, buf + n);
        taken += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      // The end of its input: closed, or only shut for sending (it still
      // reads the answers until sending to it fails). A reset drops it.
      if (n == 0) input_ended_ = true;
      else drop_client();
    }
  }

  void drain() {
    if (client_ < 0) return;
    if (!out_.drain([this](const char* p, std::size_t n) { return ::send(client_, p, n, MSG_NOSIGNAL | MSG_DONTWAIT); }))
      drop_client();
  }

  void drop_client() {
    if (client_ >= 0) ::close(client_);
    client_ = -1;
    input_ended_ = false;
    out_.clear();
  }

  int listener_ = -1;
  int client_ = -1;
  bool input_ended_ = false;  // the client shut its sending side
  std::uint16_t port_ = 0;
  Backlog out_;
};

}  // namespace

std::unique_ptr<SerialEndpoint> make_tcp_endpoint(std::uint16_t port) {
  auto ep = std::make_unique<TcpEndpoint>(port);
  std::fprintf(stderr, "serial: %s\n", ep->where().c_str());
  std::fflush(stderr);
  return ep;
}

}  // namespace sim::host
