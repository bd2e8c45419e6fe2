// The operator console through a real pseudo-terminal, as a person with a
// terminal program would use it: the built program is started with
// --serial pty, the printed path opened raw at 115200, keys typed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "serial.h"

extern char** environ;

namespace {

// Bounds for a loaded machine, not measurements.
constexpr auto kStartTimeout = std::chrono::seconds(30);
constexpr auto kAnswerTimeout = std::chrono::seconds(20);

const std::string kMenuEnd = "  8 - Decrementar pasos   (-10) \n";

std::string menu_head(int latidos, int pasos) {
  return "\nLatidos por minuto: " + std::to_string(latidos) + " / Pasos por minuto: " + std::to_string(pasos) +
         "\n  1 - Incrementar latidos  (+1) \n";
}

// The simulator as a child process; always stopped at the end.
class SimProcess {
 public:
  SimProcess() {
    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    const char* argv[] = {SIM_PROGRAM, "--serial", "pty", "--headless", "--speed", "max", FIRMWARE_ELF, nullptr};
    if (::posix_spawn(&pid_, SIM_PROGRAM, &fa, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(err[1]);
    stderr_ = err[0];
  }
  ~SimProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status;
      for (int i = 0; i < 500 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) ::usleep(10000);
      if (::waitpid(pid_, &status, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
      }
    }
    if (stderr_ >= 0) ::close(stderr_);
  }
  bool started() const { return pid_ > 0; }

  // The pty path from the "serial: /dev/pts/N" line; empty on time-out.
  std::string pty_path() {
    auto end = std::chrono::steady_clock::now() + kStartTimeout;
    while (std::chrono::steady_clock::now() < end) {
      std::size_t at = err_text_.find("serial: /dev/");
      if (at != std::string::npos) {
        std::size_t eol = err_text_.find('\n', at);
        if (eol != std::string::npos) return err_text_.substr(at + 8, eol - at - 8);
      }
      if (!read_stderr(100)) break;
    }
    return {};
  }
  // Keeps the child's stderr from filling up; false once it is closed.
  bool read_stderr(int wait_ms) {
    pollfd p{stderr_, POLLIN, 0};
    if (::poll(&p, 1, wait_ms) <= 0) return true;
    char buf[4096];
    ssize_t n = ::read(stderr_, buf, sizeof buf);
    if (n <= 0) return false;
    err_text_.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  const std::string& err_text() const { return err_text_; }

 private:
  pid_t pid_ = -1;
  int stderr_ = -1;
  std::string err_text_;
};

// A terminal program's side of the line: raw, 115200 8N1.
class Terminal {
 public:
  explicit Terminal(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd_ < 0) return;
    termios t;
    ::tcgetattr(fd_, &t);
    ::cfmakeraw(&t);
    ::cfsetspeed(&t, B115200);
    t.c_cflag |= CLOCAL | CREAD;
    ::tcsetattr(fd_, TCSANOW, &t);
  }
  ~Terminal() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool open() const { return fd_ >= 0; }
  void type(const std::string& keys) { ASSERT_EQ(::write(fd_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }

  // As a person who attached while the board may still be starting: presses
  // Enter (harmless, it only resends the menu) until a menu shows.
  bool wait_for_console(SimProcess& sim) {
    auto end = std::chrono::steady_clock::now() + kStartTimeout;
    while (std::chrono::steady_clock::now() < end) {
      type("\r");
      for (int i = 0; i < 10; ++i) {
        receive(sim);
        std::size_t last = seen_.rfind(kMenuEnd);
        if (last != std::string::npos && last >= from_) {
          from_ = last + kMenuEnd.size();
          return true;
        }
      }
    }
    return false;
  }

  // Reads until `what` has arrived in full, then up to the end of that menu.
  bool read_menu(const std::string& what, SimProcess& sim) {
    auto end = std::chrono::steady_clock::now() + kAnswerTimeout;
    while (std::chrono::steady_clock::now() < end) {
      std::size_t at = seen_.find(what, from_);
      if (at != std::string::npos) {
        std::size_t tail = seen_.find(kMenuEnd, at);
        if (tail != std::string::npos) {
          from_ = tail + kMenuEnd.size();
          return true;
        }
      }
      receive(sim);
    }
    return false;
  }
  const std::string& seen() const { return seen_; }

 private:
  // What arrives within 50 ms.
  void receive(SimProcess& sim) {
    sim.read_stderr(0);
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) return;
    char buf[1024];
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n > 0) seen_.append(buf, static_cast<std::size_t>(n));
  }

  int fd_ = -1;
  std::string seen_;
  std::size_t from_ = 0;
};

TEST(ConsoleOverPty, PressingOneTwiceShowsMenusWith61Then62AndSurvivesReattaching) {
  SimProcess sim;
  ASSERT_TRUE(sim.started()) << SIM_PROGRAM;
  std::string path = sim.pty_path();
  ASSERT_FALSE(path.empty()) << "no pty path on stderr:\n" << sim.err_text();
  {
    Terminal term(path);
    ASSERT_TRUE(term.open()) << path;
    ASSERT_TRUE(term.wait_for_console(sim)) << harness::escape_bytes(term.seen()) << "\n" << sim.err_text();
    term.type("1");
    ASSERT_TRUE(term.read_menu(menu_head(61, 60), sim)) << harness::escape_bytes(term.seen()) << "\n" << sim.err_text();
    term.type("1");
    ASSERT_TRUE(term.read_menu(menu_head(62, 60), sim)) << harness::escape_bytes(term.seen()) << "\n" << sim.err_text();
  }
  // Quit the terminal program and start it again.
  Terminal again(path);
  ASSERT_TRUE(again.open());
  again.type("3");
  EXPECT_TRUE(again.read_menu(menu_head(61, 60), sim)) << harness::escape_bytes(again.seen()) << "\n" << sim.err_text();
  EXPECT_EQ(again.seen().find(menu_head(62, 60)), std::string::npos) << "nothing from the first session";
}

}  // namespace
