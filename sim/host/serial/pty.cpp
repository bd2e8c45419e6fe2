// UART0 on a pseudo-terminal that picocom, screen or minicom can open. A
// client may come and go: while none is attached, output is dropped, as on a
// serial line with nothing at its end, so the next client starts clean.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "host/serial/backlog.h"
#include "host/serial/endpoint.h"

namespace sim::host {

namespace {

std::runtime_error sys_error(const std::string& what) {
  return std::runtime_error("serial pty: " + what + ": " + std::strerror(errno));
}

class PtyEndpoint : public SerialEndpoint {
 public:
  PtyEndpoint() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0) throw sys_error("posix_openpt");
    char name[128];
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || ::ptsname_r(master_, name, sizeof name) != 0) {
      int e = errno;
      ::close(master_);
      errno = e;
      throw sys_error("cannot set up the pseudo-terminal");
    }
    path_ = name;
    make_line_raw();
  }
  ~PtyEndpoint() override { ::close(master_); }

  std::string where() const override { return path_; }

  using SerialEndpoint::poll_input;
  void poll_input(std::vector<std::uint8_t>& in, std::size_t max) override {
    // Input is taken even before the client is noticed, and what a client
    // sent just before leaving is still read.
    std::uint8_t buf[256];
    for (std::size_t taken = 0; taken < max;) {
      ssize_t n = ::read(master_, buf, std::min(sizeof buf, max - taken));
      if (n > 0) {
        in.insert(in.end(), buf, buf + n);
        taken += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      break;  // EAGAIN: nothing more; EIO: no client
    }
    bool now = client_present();
    if (attached_ && !now) {
      out_.clear();
      discard_unread();
    }
    attached_ = now;
    drain();
  }

  void write(std::uint8_t byte) override {
    if (!attached_) return;
    out_.push(byte);
    drain();
  }

  void flush() override {
    for (int i = 0; i < 100 && attached_ && !out_.empty(); ++i) {
      pollfd p{master_, POLLOUT, 0};
      ::poll(&p, 1, 10);
      drain();
    }
  }

 private:
  // Without this, a client that leaves the line in its default cooked mode
  // (cat, a script) would echo every byte of the board's output back in as
  // input, and turn CR into LF. Settings stay with the pseudo-terminal while
  // the master is open; a terminal program sets its own on top.
  void make_line_raw() {
    int slave = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) throw sys_error("open " + path_);
    termios t;
    if (::tcgetattr(slave, &t) == 0) {
      ::cfmakeraw(&t);
      ::cfsetispeed(&t, B115200);
      ::cfsetospeed(&t, B115200);
      ::tcsetattr(slave, TCSANOW, &t);
    }
    ::close(slave);
  }

  // What the last client did not read is not for the next one. A read on the
  // slave side also takes what the kernel had not yet passed on to the line
  // (a flush from the master alone can miss that).
  void discard_unread() {
    ::tcflush(master_, TCIOFLUSH);
    int slave = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0) return;
    char buf[4096];
    while (::read(slave, buf, sizeof buf) > 0) {
    }
    ::close(slave);
  }

  // The master reports a hang-up while no descriptor of the slave is open.
  bool client_present() const {
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0) return attached_;
    return (p.revents & POLLHUP) == 0;
  }

  void drain() {
    bool ok = out_.drain([this](const char* p, std::size_t n) { return ::write(master_, p, n); });
    if (!ok) {  // EIO: the client went away between two polls
      out_.clear();
      attached_ = false;
    }
  }

  int master_ = -1;
  std::string path_;
  Backlog out_;
  bool attached_ = false;
};

}  // namespace

std::unique_ptr<SerialEndpoint> make_pty_endpoint() {
  auto ep = std::make_unique<PtyEndpoint>();
  std::fprintf(stderr, "serial: %s\n", ep->where().c_str());
  std::fflush(stderr);
  return ep;
}

}  // namespace sim::host
