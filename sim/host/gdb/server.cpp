/*
 * Carries packets between one debugger's socket and the engine thread, where the work on the board
 * is done. session() reads bytes, handle() posts a command through on_engine(), waits for it and
 * sends the answer. Stops travel the other way: engine callbacks queue them with push_stop() and
 * the loop in session() sends them. running_ says that a stop reply is owed, and whoever exchanges
 * it to false delivers that reply, so one resume gets one stop. closing_, set by finish(), ends
 * the waiting loops.
 */
#include "host/gdb/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <vector>

#include "host/gdb/rsp.h"

namespace sim::host::gdb {

namespace {
// Text for the debugger's console ("O" packet).
std::string console_packet(const std::string& text) {
  std::string p = "O";
  p.append(to_hex(text));
  return p;
}
}  // namespace


namespace {
constexpr int kPollMs = 20;
}  // namespace

Server::Server(Engine& e) : engine_(e), target_(e) {
  engine_.on_break([this](const Cpu::BreakEvent& b) {
    // The kind is tested first: a Request has to leave running_ set, because the job posted by
    // interrupt() claims it and answers.
    if (b.kind != Cpu::BreakEvent::Request && running_.exchange(false)) push_stop(target_.stop_reply(b));
  });
  engine_.on_stop([this](const std::string& reason, std::uint32_t pc) {
    if (!running_.exchange(false)) return;
    char where[32];
    std::snprintf(where, sizeof where, " (pc 0x%08x)\n", pc);
    // The console text is queued ahead of the stop reply, since GDB accepts it while it still
    // waits for the board.
    push_stop(console_packet(std::string("the board stopped: ").append(reason).append(where)));
    push_stop(target_.board_stopped_reply());
  });
}

Server::~Server() { finish(false, ""); }

bool Server::start(int port, std::string* error) {
  // With a nonblocking listener, accept4 cannot hang when a client vanishes after poll reported
  // it.
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listener_ < 0) {
    *error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  int one = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never reachable from another machine
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 1) != 0) {
    *error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    ::close(listener_);
    listener_ = -1;
    return false;
  }
  // Port 0 lets the kernel choose, so the real number is read back.
  socklen_t len = sizeof a;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { accept_loop(); });
  return true;
}

void Server::finish(bool board_stopped, const std::string& reason) {
  // The first caller does the work; the destructor's call after an explicit finish() returns here.
  if (closing_.exchange(true)) return;
  if (client_open_ && running_.exchange(false)) {
    if (board_stopped) send_packet(console_packet(std::string("the board stopped: ").append(reason).append("\n")));
    send_packet(board_stopped ? "X06" : "W00");
  }
  {
    std::lock_guard<std::mutex> l(send_mu_);
    // Shutting down wakes the socket thread from a wait on the client, so that the join below can
    // end. session() closes the descriptor under the same lock, so this cannot hit a number
    // already reused.
    if (client_ >= 0) ::shutdown(client_, SHUT_RDWR);
  }
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
}

void Server::accept_loop() {
  while (!closing_) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    session(fd);
  }
}

bool Server::on_engine(std::function<void()> fn) {
  // Shared with the job, because a return of false can leave the job queued after this frame is
  // gone. For the same reason a job that may be abandoned has to own its data, as the one in
  // handle() does.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> f = done->get_future();
  engine_.post([fn = std::move(fn), done] {
    fn();
    done->set_value();
  });
  while (f.wait_for(std::chrono::milliseconds(kPollMs)) != std::future_status::ready)
    if (closing_) return false;
  return true;
}

void Server::send_raw(const std::string& bytes) {
  std::lock_guard<std::mutex> l(send_mu_);
  if (client_ < 0) return;
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // The kernel may take a part of the bytes, so the loop goes on from `sent`. MSG_NOSIGNAL turns
    // a vanished peer into an error return instead of a SIGPIPE.
    ssize_t n = ::send(client_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

void Server::send_packet(const std::string& payload) { send_raw(frame(payload)); }

void Server::push_stop(std::string reply) {
  std::lock_guard<std::mutex> l(stops_mu_);
  stops_.push_back(std::move(reply));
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

void Server::session(int fd) {
  {
    std::lock_guard<std::mutex> l(send_mu_);
    client_ = fd;
  }
  client_open_ = true;
  no_ack_ = false;
  detached_ = false;
  running_ = false;
  {
    std::lock_guard<std::mutex> l(stops_mu_);
    stops_.clear();
  }
  // A debugger that connects finds the board halted.
  bool alive = on_engine([this] { engine_.pause(); });
  Reader reader;
  std::vector<Item> items;
  char buf[4096];
  while (alive && !closing_ && !detached_) {
    send_stops();
    pollfd p{fd, POLLIN, 0};
    // The timeout also bounds how long a queued stop waits for the next send_stops().
    if (::poll(&p, 1, kPollMs) <= 0) continue;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    items.clear();
    reader.feed(buf, static_cast<std::size_t>(n), items);
    for (const Item& it : items) {
      if (it.kind == Item::Interrupt) interrupt();
      if (it.kind == Item::BadPacket && !no_ack_) send_raw("-");
      if (it.kind != Item::Packet) continue;
      if (!no_ack_) send_raw("+");
      handle(it.payload);
      if (detached_) break;
    }
  }
  // Gone without detaching, or the run is over: the board goes on without the debugger's points.
  if (!closing_) on_engine([this] {
      target_.release();
      engine_.resume();
    });
  running_ = false;
  client_open_ = false;
  std::lock_guard<std::mutex> l(send_mu_);
  ::close(fd);
  client_ = -1;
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
    // Set after the OK; session() has already acknowledged this packet with "+".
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
        // Set before the engine moves, so that a break straight afterwards finds a reply owed.
        running_ = true;
        if (reply->then == Target::Reply::Step) engine_.step(1);
        else engine_.resume();
        break;
      case Target::Reply::Detach:
        target_.release();
        engine_.resume();
        break;
      case Target::Reply::Kill:
        target_.release();
        engine_.quit();
        break;
      case Target::Reply::Answer: break;
    }
  });
  if (!ok) return;
  for (const std::string& o : reply->output) send_packet(console_packet(o));
  bool resumed = (reply->then == Target::Reply::Continue || reply->then == Target::Reply::Step);
  bool silent = resumed || reply->then == Target::Reply::Kill;  // k has no answer
  // A continue on a stopped board carries X06 and is answered at once: running_ stays false, so no
  // stop would follow.
  if (!silent || !reply->packet.empty()) send_packet(reply->packet);
  if (reply->then == Target::Reply::Detach || reply->then == Target::Reply::Kill) detached_ = true;
}

}  // namespace sim::host::gdb
