#include "host/web/http_front.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstring>
#include <optional>
#include <string_view>

namespace sim::host::web {

using Clock = std::chrono::steady_clock;

struct HttpFront::Conn {
  // What the poll loop waits for on it.
  enum class Wait { kRequest, kBody, kWrite, kLinger };
  int fd = -1;
  std::string peer;
  std::string in;  // read ahead; the unconsumed part starts at `pos`
  std::size_t pos = 0;
  std::string out;           // what the client has not taken yet of a reply
  bool close_after = false;  // once `out` has left: drained until the client closes
  Wait wait = Wait::kRequest;
  Clock::time_point deadline;
  bool started = false;  // a byte of the next request has come
  std::size_t drained = 0;
  std::uint64_t serial = 0;  // when it began to wait; the lowest has waited longest
};

namespace {

constexpr std::size_t kReadChunk = 4096;
constexpr std::size_t kMaxDrain = 256 * 1024;
constexpr auto kLinger = std::chrono::milliseconds(500);
using Wait = HttpFront::Conn::Wait;

// Where the body of the request at `pos` begins, or npos before its blank line.
std::size_t head_end(const std::string& in, std::size_t pos) {
  std::size_t crlf = in.find("\r\n\r\n", pos), lf = in.find("\n\n", pos);
  if (crlf != std::string::npos && (lf == std::string::npos || crlf + 1 < lf)) return crlf + 4;
  return lf == std::string::npos ? std::string::npos : lf + 2;
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The length of the body a head announces: 0 without one, nullopt when the
// body will be refused unread.
std::optional<std::size_t> body_length(std::string_view head, std::size_t max_body) {
  std::size_t lengths = 0, length = 0;
  bool valid = true;
  std::size_t at = head.find('\n');  // the request line is not a header
  while (at != std::string_view::npos && at + 1 < head.size()) {
    std::size_t next = head.find('\n', at + 1);
    std::string_view line = head.substr(at + 1, next == std::string_view::npos ? next : next - at - 1);
    at = next;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = line.substr(0, colon), value = line.substr(colon + 1);
    if (same_name(name, "Transfer-Encoding")) return std::nullopt;
    if (!same_name(name, "Content-Length")) continue;
    ++lengths;
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    valid = !value.empty() && value.size() <= 19 && value.find_first_not_of("0123456789") == std::string_view::npos;
    if (valid) length = static_cast<std::size_t>(std::stoull(std::string(value)));
  }
  if (lengths == 0) return 0;
  if (lengths > 1 || !valid || length > max_body) return std::nullopt;
  return length;
}

// On failure `ip` and `port` keep the caller's values; adopt() relies on that for its "?" peer.
bool address(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage sa{};
  socklen_t len = sizeof sa;
  auto* p = reinterpret_cast<sockaddr*>(&sa);
  if ((peer ? ::getpeername(fd, p, &len) : ::getsockname(fd, p, &len)) != 0) return false;
  char buf[INET6_ADDRSTRLEN] = "";
  if (sa.ss_family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&sa);
    ::inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf);
    port = ntohs(in->sin_port);
  } else if (sa.ss_family == AF_INET6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&sa);
    ::inet_ntop(AF_INET6, &in6->sin6_addr, buf, sizeof buf);
    port = ntohs(in6->sin6_port);
  } else {
    return false;
  }
  ip = buf;
  return true;
}

// Rounded up, so a wait of 0.2 ms becomes 1 ms rather than a busy loop of zero waits. A longer
// wait is cut to one second, and callers loop until their own deadline.
int millis_until(Clock::time_point t) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(t - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1000));
}

// Waits until fd is ready for `events`; false once `until` has passed.
bool wait_fd(int fd, short events, Clock::time_point until) {
  for (;;) {
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, millis_until(until));
    // Also true for an error or hang-up on the socket, which the recv or send that follows then
    // reports.
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
    if (r == 0 && Clock::now() >= until) return false;
  }
}

// One request's view of a connection: reads what the poll loop read ahead
// (the whole request, unless its framing is refused), then the socket until
// the body's deadline. A reply is kept whole and leaves at the end, as far
// as the socket takes it at once; the poll loop sends the rest. A chunked
// reply (an event stream) leaves piece by piece as it is made, its head
// together with the first piece.
class ConnStream : public httplib::Stream {
 public:
  // The read deadline is fixed once for the whole request, so a slow sender cannot extend it with
  // each byte. Writes get a new timeout at each wait.
  ConnStream(HttpFront::Conn& c, const HttpLimits& l)
      : c_(c), limits_(l), read_until_(Clock::now() + l.body_timeout) {}

  bool is_readable() const override { return c_.pos < c_.in.size() || wait_fd(c_.fd, POLLIN, read_until_); }
  bool is_writable() const override { return wait_fd(c_.fd, POLLOUT, Clock::now() + limits_.write_timeout); }

  ssize_t read(char* ptr, size_t size) override {
    // The buffer is refilled only when used up; bytes beyond this request stay in it for the next
    // one.
    if (c_.pos >= c_.in.size()) {
      c_.in.clear();
      c_.pos = 0;
      if (!fill()) return -1;
    }
    std::size_t n = std::min(size, c_.in.size() - c_.pos);
    std::memcpy(ptr, c_.in.data() + c_.pos, n);
    c_.pos += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (failed_) return -1;
    out_.append(ptr, size);
    if (writes_++ == 0) {
      closing_ = out_.find("\r\nConnection: close\r\n") != std::string::npos;
      streaming_ = out_.find("\r\nTransfer-Encoding: chunked\r\n") != std::string::npos;
      return static_cast<ssize_t>(size);
    }
    if (streaming_ && !send(true)) return -1;
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(c_.fd, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(c_.fd, false, ip, port); }
  socket_t socket() const override { return c_.fd; }

  // Sends what is held: all of it, waiting up to the write deadline, or as
  // much as the socket takes now. False once the connection failed.
  bool send(bool wait) {
    std::size_t sent = 0;
    while (sent < out_.size() && !failed_) {
      ssize_t n = ::send(c_.fd, out_.data() + sent, out_.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!wait) break;
        if (!wait_fd(c_.fd, POLLOUT, Clock::now() + limits_.write_timeout)) failed_ = true;
      } else {
        failed_ = true;
      }
    }
    out_.erase(0, sent);
    return !failed_;
  }
  std::string unsent() { return std::move(out_); }
  bool closing() const { return closing_; }
  bool wrote() const { return writes_ > 0; }

 private:
  bool fill() {
    char buf[kReadChunk];
    for (;;) {
      ssize_t n = ::recv(c_.fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) {
        c_.in.append(buf, static_cast<std::size_t>(n));
        return true;
      }
      if (n == 0) return false;
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_fd(c_.fd, POLLIN, read_until_)) continue;
      return false;
    }
  }

  HttpFront::Conn& c_;
  const HttpLimits& limits_;
  Clock::time_point read_until_;
  std::string out_;
  int writes_ = 0;
  bool closing_ = false, streaming_ = false, failed_ = false;
};

// httplib hands each accepted socket to its queue; this one passes it on at
// once, on the accepting thread, to the poll loop.
class InlineQueue : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

// The answer to a body that did not come in time, sent as far as the socket takes it.
void say_body_timeout(int fd, std::chrono::milliseconds limit) {
  std::string body = "{\"error\":\"the request body did not come within " + std::to_string(limit.count()) + " ms\"}";
  std::string reply = "HTTP/1.1 408 Request Timeout\r\nContent-Type: application/json\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  if (::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) { /* the client is gone */ }
}

bool would_block(ssize_t n) { return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR); }

}  // namespace

std::size_t request_end(const std::string& in, std::size_t pos, std::size_t max_body) {
  std::size_t body = head_end(in, pos);
  if (body == std::string::npos) return body;
  std::optional<std::size_t> length = body_length(std::string_view(in).substr(pos, body - pos), max_body);
  if (!length) return body;
  return in.size() - body >= *length ? body + *length : std::string::npos;
}

HttpFront::HttpFront(HttpLimits limits) : limits_(limits) {
  new_task_queue = [] { return new InlineQueue; };
  set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits_.idle_timeout).count());
  set_keep_alive_max_count(1000);
  // Must exist before the poll thread starts, and must not block, because poll_loop() reads it
  // after every poll, even when nobody has called wake().
  wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  poller_ = std::thread([this] { poll_loop(); });
  for (int i = 0; i < limits_.workers; ++i) workers_.emplace_back([this] { work(); });
}

HttpFront::~HttpFront() {
  shut();
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

// The flags are set under mu_, so a worker cannot miss them between testing its condition and
// going to sleep. The poll thread may still queue connections after the workers have gone, and
// those are closed at the end. A second call returns at once.
void HttpFront::shut() {
  {
    std::lock_guard<std::mutex> l(mu_);
    if (shut_) return;
    shut_ = true;
    stopping_ = true;
  }
  wake();
  ready_cv_.notify_all();
  if (poller_.joinable()) poller_.join();
  for (std::thread& t : workers_) t.join();
  std::deque<std::unique_ptr<Conn>> left;
  {
    std::lock_guard<std::mutex> l(mu_);
    left.swap(ready_);
  }
  for (auto& c : left) close_conn(std::move(c));
}

std::size_t HttpFront::open_connections() const {
  std::lock_guard<std::mutex> l(mu_);
  return open_;
}

// Makes poll() return so that the loop rebuilds its list from waiting_. Several wakes before the
// next read add up in the counter and are cleared together.
void HttpFront::wake() {
  std::uint64_t one = 1;
  if (::write(wake_fd_, &one, sizeof one) < 0) { /* already pending */ }
}

// Returns with the socket still open: adopt() has taken it over or refused and closed it.
bool HttpFront::process_and_close_socket(socket_t sock) {
  adopt(sock);
  return true;
}

void HttpFront::adopt(int fd) {
  int yes = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  std::string peer = "?";
  int port = 0;
  address(fd, true, peer, port);
  std::unique_ptr<Conn> evicted;
  {
    std::lock_guard<std::mutex> l(mu_);
    std::size_t& mine = per_client_[peer];
    if (!stopping_ && open_ < limits_.max_connections && mine >= limits_.max_per_client) {
      // The client's connection that has waited longest for a request gives way.
      auto oldest = waiting_.end();
      for (auto it = waiting_.begin(); it != waiting_.end(); ++it)
        if ((*it)->peer == peer && (*it)->wait != Wait::kWrite &&
            (oldest == waiting_.end() || (*it)->serial < (*oldest)->serial))
          oldest = it;
      if (oldest != waiting_.end()) {
        evicted = std::move(*oldest);
        waiting_.erase(oldest);
      }
    }
    if (stopping_ || open_ >= limits_.max_connections || (mine >= limits_.max_per_client && !evicted)) {
      if (mine == 0) per_client_.erase(peer);
      ::close(fd);
      return;
    }
    ++mine;
    ++open_;
    auto c = std::make_unique<Conn>();
    c->fd = fd;
    c->peer = peer;
    c->deadline = Clock::now() + limits_.idle_timeout;
    c->serial = ++serial_;
    waiting_.push_back(std::move(c));
  }
  if (evicted) close_conn(std::move(evicted));
  wake();
}

void HttpFront::close_conn(std::unique_ptr<Conn> c) {
  {
    std::lock_guard<std::mutex> l(mu_);
    auto it = per_client_.find(c->peer);
    if (it != per_client_.end() && --it->second == 0) per_client_.erase(it);
    --open_;
  }
  ::close(c->fd);
}

// Waiting for the connection's next request: what it read ahead is kept.
void HttpFront::next_request(Conn& c) {
  c.in.erase(0, c.pos);
  c.pos = 0;
  c.wait = Wait::kRequest;
  c.started = false;
  c.deadline = Clock::now() + limits_.idle_timeout;
}

// Where a connection's next request stands: whole (serve it), its body
// coming (the body's deadline runs from the end of the head), or its head
// coming (from its first byte; the idle deadline before that).
HttpFront::Next HttpFront::request_state(Conn& c) {
  auto now = Clock::now();
  if (request_end(c.in, c.pos, limits_.max_body) != std::string::npos) return Next::kServe;
  if (head_end(c.in, c.pos) != std::string::npos) {
    if (c.wait != Wait::kBody) c.deadline = now + limits_.body_timeout;
    c.wait = Wait::kBody;
    return Next::kWait;
  }
  if (c.in.size() - c.pos >= kMaxHead) return Next::kServe;
  if (!c.started && c.in.size() > c.pos) {
    c.started = true;
    c.deadline = now + limits_.head_timeout;
  }
  return Next::kWait;
}

HttpFront::Next HttpFront::on_ready(Conn& c, short revents) {
  char buf[kReadChunk];
  if (c.wait == Wait::kWrite) {
    ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) c.out.erase(0, static_cast<std::size_t>(n));
    else if (!would_block(n)) return Next::kClose;
    if (!c.out.empty()) return (revents & (POLLERR | POLLHUP)) ? Next::kClose : Next::kWait;
    if (!c.close_after) {
      next_request(c);
      return request_state(c);
    }
    c.wait = Wait::kLinger;
    c.drained = 0;
    c.deadline = Clock::now() + kLinger;
    ::shutdown(c.fd, SHUT_WR);
    return Next::kWait;
  }
  ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
  if (c.wait == Wait::kLinger) {
    if (n > 0) c.drained += static_cast<std::size_t>(n);
    return (!would_block(n) && n <= 0) || c.drained > kMaxDrain ? Next::kClose : Next::kWait;
  }
  if (n > 0) {
    c.in.append(buf, static_cast<std::size_t>(n));
    return request_state(c);
  }
  if (would_block(n)) return Next::kWait;
  // The client is done sending; a whole request before that is still answered.
  return request_end(c.in, c.pos, limits_.max_body) != std::string::npos ? Next::kServe : Next::kClose;
}

HttpFront::Next HttpFront::on_deadline(Conn& c) {
  if (c.wait == Wait::kBody) say_body_timeout(c.fd, limits_.body_timeout);
  return Next::kClose;
}

void HttpFront::park(std::unique_ptr<Conn> c) {
  auto now = Clock::now();
  if (!c->out.empty()) {
    c->wait = Wait::kWrite;
    c->deadline = now + limits_.write_timeout;
  } else if (c->close_after) {
    c->wait = Wait::kLinger;
    c->drained = 0;
    c->deadline = now + kLinger;
    ::shutdown(c->fd, SHUT_WR);
  } else {
    next_request(*c);
    if (request_state(*c) == Next::kServe) {
      std::lock_guard<std::mutex> l(mu_);
      if (!stopping_) {
        ready_.push_back(std::move(c));
        ready_cv_.notify_one();
        return;
      }
    }
  }
  {
    std::lock_guard<std::mutex> l(mu_);
    if (!stopping_) {
      c->serial = ++serial_;
      waiting_.push_back(std::move(c));
    }
  }
  if (c) return close_conn(std::move(c));
  wake();
}

void HttpFront::poll_loop() {
  std::vector<pollfd> fds;
  std::vector<std::unique_ptr<Conn>> done, go;
  while (!stopping_) {
    Clock::time_point next = Clock::now() + std::chrono::seconds(1);
    fds.assign(1, pollfd{wake_fd_, POLLIN, 0});
    {
      std::lock_guard<std::mutex> l(mu_);
      for (const auto& c : waiting_) {
        fds.push_back(pollfd{c->fd, static_cast<short>(c->wait == Wait::kWrite ? POLLOUT : POLLIN), 0});
        next = std::min(next, c->deadline);
      }
    }
    if (::poll(fds.data(), fds.size(), millis_until(next)) < 0 && errno != EINTR) break;
    std::uint64_t count;
    if (::read(wake_fd_, &count, sizeof count) < 0) { /* nothing pending */ }
    std::map<int, short> ready;
    for (std::size_t i = 1; i < fds.size(); ++i)
      if (fds[i].revents) ready[fds[i].fd] = fds[i].revents;

    {
      std::lock_guard<std::mutex> l(mu_);
      auto now = Clock::now();
      for (auto it = waiting_.begin(); it != waiting_.end();) {
        Conn& c = **it;
        auto r = ready.find(c.fd);
        Next n = r != ready.end() ? on_ready(c, r->second) : Next::kWait;
        if (n == Next::kWait && now >= c.deadline) n = on_deadline(c);
        if (n == Next::kWait) {
          ++it;
          continue;
        }
        (n == Next::kServe ? go : done).push_back(std::move(*it));
        it = waiting_.erase(it);
      }
      for (auto& c : go) ready_.push_back(std::move(c));
    }
    if (!go.empty()) ready_cv_.notify_all();
    go.clear();
    for (auto& c : done) close_conn(std::move(c));
    done.clear();
  }
  std::vector<std::unique_ptr<Conn>> left;
  {
    std::lock_guard<std::mutex> l(mu_);
    left.swap(waiting_);
  }
  for (auto& c : left) close_conn(std::move(c));
}

void HttpFront::work() {
  for (;;) {
    std::unique_ptr<Conn> c;
    {
      std::unique_lock<std::mutex> l(mu_);
      ready_cv_.wait(l, [&] { return !ready_.empty() || shut_; });
      // With shut_ set, connections already queued are still taken before the worker ends.
      if (ready_.empty()) return;
      c = std::move(ready_.front());
      ready_.pop_front();
    }
    serve(std::move(c));
  }
}

// Every whole request the connection holds, one after the other; what the
// client does not take at once goes back to the poll loop.
void HttpFront::serve(std::unique_ptr<Conn> c) {
  for (;;) {
    ConnStream s(*c, limits_);
    bool closed = false;
    bool ok = process_request(s, stopping_, closed, nullptr);
    if (!s.wrote() || !s.send(false)) return close_conn(std::move(c));
    c->out = s.unsent();
    c->close_after = !ok || closed || s.closing() || stopping_;
    if (!c->out.empty() || c->close_after || request_end(c->in, c->pos, limits_.max_body) == std::string::npos)
      return park(std::move(c));
  }
}

}  // namespace sim::host::web
