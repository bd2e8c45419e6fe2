#pragma once
// The GDB remote serial protocol on a TCP port of the loopback interface,
// one debugger at a time: another one that connects meanwhile is told so
// and let go. A thread of its own serves the sockets; every command runs on
// the engine thread as a posted job, so the board is only ever touched
// there. The board halts when a debugger connects, and runs on without its
// break- and watchpoints when it detaches or goes away.
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "host/gdb/rsp.h"
#include "host/gdb/target.h"

namespace sim::host::gdb {

class Server {
 public:
  explicit Server(Engine& e);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens on 127.0.0.1:port (0: any free port); false with a message.
  bool start(int port, std::string* error);
  int port() const { return port_; }
  bool connected() const { return client_open_.load(); }

  // The run is over: a debugger waiting on the board hears that it exited,
  // or that it stopped for good, and is let go.
  void finish(bool board_stopped, const std::string& reason);

  // What a second debugger is answered before it is let go.
  static constexpr char kBusy[] = "another debugger is connected to this board; one at a time";

 private:
  // A connection refused while a debugger is in session: its packets are
  // answered with kBusy until it goes, or for a while at most.
  struct Refused {
    int fd;
    Reader reader;
    std::chrono::steady_clock::time_point until;
  };

  void serve_loop();
  void accept_client();
  void open_session(int fd);
  void close_session();
  bool read_client();
  void serve_refused(Refused& r, bool readable);
  void handle(const std::string& packet);
  void interrupt();
  // Runs fn on the engine thread; false when the engine takes no more jobs.
  bool on_engine(std::function<void()> fn);
  void send_packet(const std::string& payload);
  void send_raw(const std::string& bytes);
  void push_stop(std::string reply);
  void send_stops();
  void wake();

  Engine& engine_;
  Target target_;
  int listener_ = -1;
  int wake_ = -1;  // an eventfd: a stop to send, or the end
  int port_ = 0;
  int client_ = -1;
  Reader reader_;
  std::vector<Refused> refused_;
  std::thread thread_;
  std::atomic<bool> closing_{false}, client_open_{false};
  // The board runs for the debugger (continue or step) and owes it a stop reply.
  std::atomic<bool> running_{false};
  bool fatal_told_ = false;  // engine thread: this board's fatal trap stopped the debugger once
  bool no_ack_ = false;
  bool detached_ = false;
  std::mutex send_mu_, stops_mu_;
  std::deque<std::string> stops_;
};

}  // namespace sim::host::gdb
