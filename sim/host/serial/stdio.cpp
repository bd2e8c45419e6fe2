// UART0 on the program's own terminal. A terminal on stdin is made raw while
// the board runs: every key goes to the board at once, unechoed, CR as CR.
// Ctrl-C still stops the program. Output keeps LF -> CR LF so the board's
// bare line feeds start a new line. Whatever ends the program (return, exit,
// SIGINT, SIGTERM, SIGHUP, SIGPIPE) puts the terminal back as it was.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "host/serial/endpoint.h"

namespace sim::host {

namespace {

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr std::size_t kSignals = sizeof kFatalSignals / sizeof kFatalSignals[0];

// One terminal at a time; the signal handlers and atexit reach it here.
volatile std::sig_atomic_t g_active = 0;
int g_fd = -1;
termios g_saved, g_raw;
struct sigaction g_previous[kSignals], g_previous_cont;
bool g_taken[kSignals];

void restore_terminal() {
  if (g_active) ::tcsetattr(g_fd, TCSANOW, &g_saved);
}

void on_fatal_signal(int sig) {
  restore_terminal();
  g_active = 0;
  for (std::size_t i = 0; i < kSignals; ++i)
    if (kFatalSignals[i] == sig) ::sigaction(sig, &g_previous[i], nullptr);
  ::raise(sig);  // now with the disposition the program had before
}

// Back from Ctrl-Z: the shell put its own settings on the terminal.
void on_continue(int) {
  if (g_active) ::tcsetattr(g_fd, TCSANOW, &g_raw);
}

class StdioEndpoint : public SerialEndpoint {
 public:
  StdioEndpoint(int in_fd, int out_fd) : in_(in_fd), out_(out_fd) {
    if (!::isatty(in_)) return;
    // Started in the background (&): touching the terminal would stop the
    // program (SIGTTOU, SIGTTIN), so it only writes.
    pid_t foreground = ::tcgetpgrp(in_);  // -1 when it is not our controlling terminal
    if (foreground >= 0 && foreground != ::getpgrp()) {
      eof_ = true;
      return;
    }
    if (!g_active && ::tcgetattr(in_, &g_saved) == 0) make_raw();
  }
  ~StdioEndpoint() override {
    if (!owns_terminal_) return;
    restore_terminal();
    g_active = 0;
    // Handlers installed after ours (the run loop's) stay.
    for (std::size_t i = 0; i < kSignals; ++i) {
      struct sigaction now {};
      ::sigaction(kFatalSignals[i], nullptr, &now);
      if (g_taken[i] && now.sa_handler == on_fatal_signal) ::sigaction(kFatalSignals[i], &g_previous[i], nullptr);
    }
    ::sigaction(SIGCONT, &g_previous_cont, nullptr);
  }

  using SerialEndpoint::poll_input;
  void poll_input(std::vector<std::uint8_t>& in, std::size_t max) override {
    for (std::size_t taken = 0; !eof_ && taken < max;) {
      pollfd p{in_, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP))) return;
      std::uint8_t buf[256];
      ssize_t n = ::read(in_, buf, std::min(sizeof buf, max - taken));
      if (n > 0) {
        in.insert(in.end(), buf, buf + n);
        taken += static_cast<std::size_t>(n);
      }
      else if (n == 0 || (errno != EINTR && errno != EAGAIN)) eof_ = true;  // stdin ran out: no more input
      else return;
    }
  }

  void write(std::uint8_t byte) override {
    while (!out_failed_) {
      ssize_t n = ::write(out_, &byte, 1);
      if (n == 1) return;
      if (n < 0 && errno == EINTR) continue;
      // A reader that went away (`| head`) closed the console: the run goes on.
      if (n < 0 && errno != EPIPE) error_ = std::string("standard output: ") + std::strerror(errno);
      out_failed_ = true;
    }
  }
  std::string output_error() const override { return error_; }

 private:
  void make_raw() {
    g_raw = g_saved;
    g_raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    g_raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    g_raw.c_lflag |= ISIG;
    g_raw.c_oflag |= OPOST | ONLCR;
    g_raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    g_raw.c_cflag |= CS8;
    g_raw.c_cc[VMIN] = 1;
    g_raw.c_cc[VTIME] = 0;
    if (::tcsetattr(in_, TCSANOW, &g_raw) != 0) return;
    g_fd = in_;
    g_active = 1;
    owns_terminal_ = true;

    // Only signals that would kill the program are taken over; one it ignores
    // or handles itself stays as it is (the run loop handles SIGINT and SIGTERM
    // by returning, and the destructor restores).
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    for (std::size_t i = 0; i < kSignals; ++i) {
      ::sigaction(kFatalSignals[i], nullptr, &g_previous[i]);
      g_taken[i] = g_previous[i].sa_handler == SIG_DFL;
      if (g_taken[i]) ::sigaction(kFatalSignals[i], &sa, nullptr);
    }
    sa.sa_handler = on_continue;
    ::sigaction(SIGCONT, &sa, &g_previous_cont);
    static bool at_exit_registered = false;
    if (!at_exit_registered) std::atexit(restore_terminal);
    at_exit_registered = true;
  }

  int in_, out_;
  bool owns_terminal_ = false;
  bool eof_ = false;
  bool out_failed_ = false;
  std::string error_;
};

}  // namespace

std::unique_ptr<SerialEndpoint> make_stdio_endpoint(int in_fd, int out_fd) {
  return std::make_unique<StdioEndpoint>(in_fd, out_fd);
}

}  // namespace sim::host
