#pragma once
// What the tests of the GDB remote share: the simulator in the background
// with its port, gdb-multiarch sessions on it, and a plain client that
// speaks the protocol packet by packet, for what gdb itself would not send.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/files.h"
#include "host/gdb/rsp.h"

namespace gdbtest {

inline std::string scratch(const std::string& name) { return testfiles::scratch(TEST_OUTPUT_DIR, "gdb_" + name); }

inline std::string write_file(const std::string& name, const std::string& text) {
  return testfiles::write_file(scratch(name), text);
}

// The simulator in the background, its output in files.
struct Sim {
  pid_t pid = -1;
  std::string out, err;
  Sim(const std::vector<std::string>& args, const std::string& name)
      : out(scratch(name + ".out")), err(scratch(name + ".err")) {
    // Emptied before the start, so that nothing of an earlier run is read.
    std::ofstream(out, std::ios::trunc);
    std::ofstream(err, std::ios::trunc);
    pid = fork();
    if (pid == 0) {
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int in = open("/dev/null", O_RDONLY);
      dup2(o, 1);
      dup2(e, 2);
      dup2(in, 0);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(SIM_PROGRAM));
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(SIM_PROGRAM, argv.data());
      _exit(127);
    }
  }
  ~Sim() {
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  // The port it printed, or 0 after a few seconds of wall time without one.
  int port() const {
    std::regex re("gdb: listening on 127\\.0\\.0\\.1:([0-9]+)");
    for (int i = 0; i < 500; ++i) {
      std::smatch m;
      std::string e = testfiles::slurp(err);
      if (std::regex_search(e, m, re)) return std::stoi(m[1].str());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
  }
  int wait() {
    int st = 0;
    for (int i = 0; i < 3000; ++i) {
      if (waitpid(pid, &st, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
    pid = -1;
    return -1;
  }
};

// gdb-multiarch on the firmware's symbols with a command file; its output.
inline std::string run_gdb(const std::string& name, const std::string& commands) {
  std::string file = write_file(name + ".gdb", commands);
  return testfiles::run_command("timeout 180 gdb-multiarch -batch -nx -x " + file + " " + FIRMWARE_ELF +
                                " 2>&1 </dev/null")
      .output;
}

// The same through gdb's machine interface, as IDEs drive it: MI commands on its input.
inline std::string run_gdb_mi(const std::string& name, const std::string& commands) {
  std::string file = write_file(name + ".mi", commands + "-gdb-exit\n");
  return testfiles::run_command("timeout 180 gdb-multiarch -i=mi -nx " + std::string(FIRMWARE_ELF) + " 2>&1 <" + file)
      .output;
}

// Commands for gdb, several to a string where they go together: one a line.
inline std::string lines(const std::vector<std::string>& commands) {
  std::string text;
  for (const std::string& c : commands) text += c + "\n";
  return text;
}

// gdb's batch-mode start on a board: no pager, no questions, connected.
inline std::string connect(int port) {
  return lines({"set pagination off", "set confirm off", "target remote :" + std::to_string(port)});
}

// The board started for a debugger, and the port it listens on (0: none in time).
struct Debugged : Sim {
  int gdb_port;
  Debugged(const std::vector<std::string>& args, const std::string& name)
      : Sim(args, name), gdb_port(port()), name_(name) {}
  // A batch session of gdb-multiarch on it: connected, then `commands`; its output.
  std::string batch(const std::vector<std::string>& commands) const {
    return run_gdb(name_, connect(gdb_port) + lines(commands));
  }
  // The same through the machine interface: connected, then the MI `commands`.
  std::string mi(const std::vector<std::string>& commands) const {
    return run_gdb_mi(name_, lines({"-target-select remote :" + std::to_string(gdb_port)}) + lines(commands));
  }

 private:
  std::string name_;
};

// The protocol by hand: one packet out, its answer back (acknowledgements
// taken and dropped), with a wall-clock bound so that a test never hangs.
class Client {
 public:
  explicit Client(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  void send(const std::string& payload) { send_raw(sim::host::gdb::frame(payload)); }
  void send_raw(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // The next packet's payload; nullopt when the connection closed or nothing came in time.
  std::optional<std::string> next(std::chrono::milliseconds within = std::chrono::seconds(20)) {
    auto end = std::chrono::steady_clock::now() + within;
    for (;;) {
      while (!items_.empty()) {
        sim::host::gdb::Item it = items_.front();
        items_.erase(items_.begin());
        if (it.kind != sim::host::gdb::Item::Packet) continue;
        send_raw("+");
        return it.payload;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char buf[4096];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return std::nullopt;
      reader_.feed(buf, static_cast<std::size_t>(n), items_);
    }
  }
  std::optional<std::string> ask(const std::string& payload) {
    send(payload);
    return next();
  }

 private:
  int fd_ = -1;
  sim::host::gdb::Reader reader_;
  std::vector<sim::host::gdb::Item> items_;
};

}  // namespace gdbtest
