#include "host/gdb/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <memory>

namespace sim::host::gdb {

namespace {
// How often a wait for the engine looks whether the run has ended.
constexpr auto kEngineLook = std::chrono::milliseconds(20);
constexpr auto kSpinFor = std::chrono::microseconds(200);
// A refused debugger is let go after this at most, and only so many wait at once.
constexpr auto kRefusedFor = std::chrono::seconds(5);
constexpr std::size_t kMaxRefused = 8;
// The firmware's trap handlers are isr_<source>_dummy: its message ends with the name.
constexpr std::string_view kTrapSuffix = "_dummy";

// Text for the debugger's console ("O" packet).
std::string console_packet(const std::string& text) {
  std::string p = "O";
  p.append(to_hex(text));
  return p;
}

void send_all(int fd, const std::string& bytes, int flags) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | flags);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}
}  // namespace

Server::Server(Engine& e) : engine_(e), target_(e) {
  engine_.on_break([this](const Cpu::BreakEvent& b) {
    if (b.kind == Cpu::BreakEvent::Request || !running_.exchange(false)) return;
    std::string note = target_.stop_note(b);
    if (!note.empty()) push_stop(console_packet(note));
    push_stop(target_.stop_reply(b));
  });
  // The firmware's fatal trap, once its message is out: the board runs on in
  // the trap's loop, the debugger running it is stopped there.
  engine_.on_uart([this](std::uint8_t byte, bool) {
    if (fatal_told_ || !running_) return;
    const std::string& fatal = engine_.machine().console().fatal();
    if (fatal.empty() || !(fatal.ends_with(kTrapSuffix) || byte == '\n')) return;
    fatal_told_ = true;
    engine_.pause();
    engine_.post([this] {
      if (!running_.exchange(false)) return;
      push_stop(console_packet(target_.fatal_note()));
      push_stop(target_.fatal_reply());
    });
  });
  engine_.on_restart([this](Machine&) { fatal_told_ = false; });
  engine_.on_stop([this](const std::string& reason, std::uint32_t pc) {
    if (!running_.exchange(false)) return;
    char where[32];
    std::snprintf(where, sizeof where, " (pc 0x%08x)\n", pc);
    push_stop(console_packet(std::string("the board stopped: ").append(reason).append(where)));
    push_stop(target_.board_stopped_reply());
  });
}

Server::~Server() { finish(false, ""); }

bool Server::start(int port, std::string* error) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (listener_ < 0 || wake_ < 0) {
    *error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  int one = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never reachable from another machine
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 4) != 0) {
    *error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    ::close(listener_);
    listener_ = -1;
    return false;
  }
  socklen_t len = sizeof a;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { serve_loop(); });
  return true;
}

void Server::finish(bool board_stopped, const std::string& reason) {
  if (closing_.exchange(true)) return;
  if (client_open_ && running_.exchange(false)) {
    if (board_stopped) send_packet(console_packet(std::string("the board stopped: ").append(reason).append("\n")));
    send_packet(board_stopped ? "X06" : "W00");
  }
  {
    std::lock_guard<std::mutex> l(send_mu_);
    if (client_ >= 0) ::shutdown(client_, SHUT_RDWR);
  }
  wake();
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
  if (wake_ >= 0) ::close(wake_);
  listener_ = wake_ = -1;
}

void Server::wake() {
  std::uint64_t one = 1;
  if (wake_ >= 0) [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
}

// One thread for every socket: the listener, the debugger, the refused
// ones, and the wake-up that says a stop reply is ready to go.
void Server::serve_loop() {
  std::vector<pollfd> fds;
  while (!closing_) {
    fds.clear();
    fds.push_back({listener_, POLLIN, 0});
    fds.push_back({wake_, POLLIN, 0});
    if (client_ >= 0) fds.push_back({client_, POLLIN, 0});
    for (const Refused& r : refused_) fds.push_back({r.fd, POLLIN, 0});
    int timeout = -1;
    auto now = std::chrono::steady_clock::now();
    for (const Refused& r : refused_) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(r.until - now).count() + 1;
      int ms = static_cast<int>(std::max<long long>(left, 0));
      timeout = timeout < 0 ? ms : std::min(timeout, ms);
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
    if (fds[1].revents & POLLIN) {
      std::uint64_t n = 0;
      [[maybe_unused]] ssize_t got = ::read(wake_, &n, sizeof n);
    }
    if (closing_) break;
    send_stops();
    std::size_t at = 2;
    bool client_ready = client_ >= 0 && fds[at++].revents != 0;
    std::size_t refused = refused_.size();
    for (std::size_t k = 0; k < refused; ++k) serve_refused(refused_[k], fds[at + k].revents != 0);
    refused_.erase(std::remove_if(refused_.begin(), refused_.end(), [](const Refused& r) { return r.fd < 0; }),
                   refused_.end());
    if (client_ready && !read_client()) close_session();
    if (fds[0].revents & POLLIN) accept_client();
  }
  if (client_ >= 0) close_session();
  for (Refused& r : refused_) ::close(r.fd);
  refused_.clear();
}

void Server::accept_client() {
  int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (client_ < 0) {
    open_session(fd);
  } else if (refused_.size() < kMaxRefused) {
    refused_.push_back({fd, Reader{}, std::chrono::steady_clock::now() + kRefusedFor});
  } else {
    ::close(fd);
  }
}

// Whatever a refused debugger asks, the answer is an error that says why;
// gdb shows it and gives up.
void Server::serve_refused(Refused& r, bool readable) {
  bool over = std::chrono::steady_clock::now() >= r.until;
  if (readable && !over) {
    char buf[1024];
    ssize_t n = ::recv(r.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) over = true;
    std::vector<Item> items;
    if (n > 0) r.reader.feed(buf, static_cast<std::size_t>(n), items);
    for (const Item& it : items) {
      if (it.kind == Item::Packet) send_all(r.fd, "+" + frame(std::string("E.") + kBusy), MSG_DONTWAIT);
      if (it.kind == Item::BadPacket) send_all(r.fd, "-", MSG_DONTWAIT);
    }
  }
  if (!over) return;
  ::close(r.fd);
  r.fd = -1;
}

void Server::open_session(int fd) {
  {
    std::lock_guard<std::mutex> l(send_mu_);
    client_ = fd;
  }
  client_open_ = true;
  no_ack_ = false;
  detached_ = false;
  running_ = false;
  reader_ = Reader{};
  {
    std::lock_guard<std::mutex> l(stops_mu_);
    stops_.clear();
  }
  // A debugger that connects finds the board halted.
  if (!on_engine([this] {
        engine_.pause();
        target_.attach();
      }))
    close_session();
}

// Gone without detaching, or the run is over: the board goes on without the debugger's points.
void Server::close_session() {
  if (!closing_) on_engine([this] {
      target_.release();
      engine_.resume();
    });
  running_ = false;
  client_open_ = false;
  std::lock_guard<std::mutex> l(send_mu_);
  ::close(client_);
  client_ = -1;
}

// false once the debugger has gone, detached or killed the program.
bool Server::read_client() {
  char buf[4096];
  ssize_t n = ::recv(client_, buf, sizeof buf, 0);
  if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return false;
  if (n < 0) return true;
  std::vector<Item> items;
  reader_.feed(buf, static_cast<std::size_t>(n), items);
  for (const Item& it : items) {
    if (it.kind == Item::Interrupt) interrupt();
    if (it.kind == Item::BadPacket && !no_ack_) send_raw("-");
    if (it.kind != Item::Packet) continue;
    if (!no_ack_) send_raw("+");
    handle(it.payload);
    if (detached_) return false;
  }
  return true;
}

bool Server::on_engine(std::function<void()> fn) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> f = done->get_future();
  engine_.post([fn = std::move(fn), done] {
    fn();
    done->set_value();
  });
  // The answer usually comes within microseconds: looking for it a little
  // while before sleeping saves a thread wake-up on every packet.
  auto spin_until = std::chrono::steady_clock::now() + kSpinFor;
  while (std::chrono::steady_clock::now() < spin_until) {
    if (f.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return true;
    std::this_thread::yield();  // the engine thread may need this core
  }
  while (f.wait_for(kEngineLook) != std::future_status::ready)
    if (closing_) return false;
  return true;
}

void Server::send_raw(const std::string& bytes) {
  std::lock_guard<std::mutex> l(send_mu_);
  if (client_ >= 0) send_all(client_, bytes, 0);
}

void Server::send_packet(const std::string& payload) { send_raw(frame(payload)); }

void Server::push_stop(std::string reply) {
  {
    std::lock_guard<std::mutex> l(stops_mu_);
    stops_.push_back(std::move(reply));
  }
  wake();
}

void Server::send_stops() {
  std::deque<std::string> out;
  {
    std::lock_guard<std::mutex> l(stops_mu_);
    // Swapping the queue out lets the engine thread push while a send blocks.
    out.swap(stops_);
  }
  for (const std::string& s : out) send_packet(s);
}

void Server::interrupt() {
  if (!running_) return;
  engine_.pause();
  // Runs once the engine has stopped between two slices.
  engine_.post([this] {
    // If a breakpoint was hit first, running_ is already false and no second stop goes out.
    if (running_.exchange(false)) push_stop(target_.interrupted_reply());
  });
}

void Server::handle(const std::string& packet) {
  if (packet == "QStartNoAckMode") {
    send_packet("OK");
    no_ack_ = true;
    return;
  }
  auto reply = std::make_shared<Target::Reply>();
  bool ok = on_engine([this, packet, reply] {
    *reply = target_.handle(packet);
    switch (reply->then) {
      case Target::Reply::Continue:
      case Target::Reply::Step:
        if (engine_.machine().stopped()) {
          reply->packet = "X06";
          break;
        }
        running_ = true;
        if (reply->then == Target::Reply::Step) engine_.step(1);
        else engine_.resume();
        break;
      case Target::Reply::Detach:
      case Target::Reply::Kill:
        target_.release();  // the board goes on, or the run ends, once the answer is out
        break;
      case Target::Reply::Answer: break;
    }
  });
  if (!ok) return;
  for (const std::string& o : reply->output) send_packet(console_packet(o));
  bool resumed = (reply->then == Target::Reply::Continue || reply->then == Target::Reply::Step);
  bool silent = resumed || reply->then == Target::Reply::Kill;  // k has no answer
  if (!silent || !reply->packet.empty()) send_packet(reply->packet);
  if (reply->then == Target::Reply::Detach || reply->then == Target::Reply::Kill) {
    // Gone as far as the board is concerned: what it meets from now on (a fatal trap) finds no debugger.
    detached_ = true;
    client_open_ = false;
  }
  if (reply->then == Target::Reply::Detach) engine_.resume();
  if (reply->then == Target::Reply::Kill) engine_.quit();
}

}  // namespace sim::host::gdb
