/*
 * Keeps idle HTTP connections on one polling thread, so that a worker is occupied only while a
 * request is being served. httplib accepts a socket and adopt() puts it in waiting_; poll_loop()
 * reads ahead until a request head is complete and moves it to ready_; a worker in serve() lets
 * httplib answer it through a ConnStream, and wait_again() returns it to waiting_. mu_ guards both
 * lists and the connection counts. shut() stops the threads and closes what is left.
 */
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
#include <cstring>

namespace sim::host::web {

using Clock = std::chrono::steady_clock;

// Held by one unique_ptr at a time, in waiting_, in ready_ or with the thread working on it, so a
// worker can use the buffer without mu_.
struct HttpFront::Conn {
  int fd = -1;
  std::string peer;
  std::string in;  // read ahead; the unconsumed part starts at `pos`
  std::size_t pos = 0;
  Clock::time_point deadline;
  bool started = false;  // a byte of the next request has come
  bool linger = false;   // the reply said close: drained until the client closes
  std::size_t drained = 0;
  std::uint64_t serial = 0;  // when it began to wait; the lowest has waited longest
};

namespace {

constexpr std::size_t kReadChunk = 4096;
constexpr std::size_t kMaxDrain = 256 * 1024;
constexpr auto kLinger = std::chrono::milliseconds(500);

// Bare line feeds count as a blank line too. The search starts at `pos`, so a request already
// consumed is not found again.
bool head_complete(const std::string& in, std::size_t pos) {
  return in.find("\r\n\r\n", pos) != std::string::npos || in.find("\n\n", pos) != std::string::npos;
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

// One request's view of a connection: reads what the poll loop read ahead,
// then the socket until the body's deadline. The first write (the head) is
// held, so that it leaves together with the second (the body's start).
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
    // Reports the head as written although it is only held. A reply without a second write leaves
    // through the flush() in serve().
    if (writes_++ == 0) {
      closing_ = out_.find("\r\nConnection: close\r\n") != std::string::npos;
      return static_cast<ssize_t>(size);
    }
    return flush() ? static_cast<ssize_t>(size) : -1;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(c_.fd, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(c_.fd, false, ip, port); }
  socket_t socket() const override { return c_.fd; }

  bool flush() {
    std::size_t sent = 0;
    while (sent < out_.size() && !failed_) {
      // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
      // would end the process. MSG_DONTWAIT leaves the waiting to wait_fd(), with its time limit.
      ssize_t n = ::send(c_.fd, out_.data() + sent, out_.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
                 wait_fd(c_.fd, POLLOUT, Clock::now() + limits_.write_timeout)) {
        continue;
      } else {
        failed_ = true;
      }
    }
    out_.clear();
    return !failed_;
  }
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
  bool closing_ = false, failed_ = false;
};

// httplib hands each accepted socket to its queue; this one passes it on at
// once, on the accepting thread, to the poll loop.
class InlineQueue : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

}  // namespace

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
    // Creates a zero entry for a new client, which the refusal below removes again. Clients whose
    // address cannot be read share the entry "?".
    std::size_t& mine = per_client_[peer];
    if (!stopping_ && open_ < limits_.max_connections && mine >= limits_.max_per_client) {
      // The client's connection that has waited longest for a request gives way.
      auto oldest = waiting_.end();
      for (auto it = waiting_.begin(); it != waiting_.end(); ++it)
        if ((*it)->peer == peer && (oldest == waiting_.end() || (*it)->serial < (*oldest)->serial)) oldest = it;
      // Only a waiting connection can give way, not one that is queued or being served; without
      // one the newcomer is refused.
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
    // An evicted connection is still counted here. With a limit of 8 the count goes to 9 and
    // returns to 8 in close_conn(), which locks mu_ itself and so is called after the lock is
    // released.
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

void HttpFront::wait_again(std::unique_ptr<Conn> c, bool linger) {
  // What remains is the start of a request the client sent early; it puts the connection under the
  // head timeout instead of the idle one.
  c->in.erase(0, c->pos);
  c->pos = 0;
  c->linger = linger;
  c->started = !c->in.empty();
  auto now = Clock::now();
  c->deadline = now + (linger ? kLinger : c->started ? limits_.head_timeout : limits_.idle_timeout);
  // The client sees the end of the reply while its leftover bytes are still read and dropped.
  // Closing with unread data could reset the connection and cost the client the reply.
  if (linger) ::shutdown(c->fd, SHUT_WR);
  {
    std::lock_guard<std::mutex> l(mu_);
    // shut() sets the flag under the same lock, and poll_loop() empties waiting_ after seeing it,
    // so no connection is added too late to be closed.
    if (!stopping_) {
      c->serial = ++serial_;
      waiting_.push_back(std::move(c));
    }
  }
  // Still set only if it was not queued. Once queued, the connection belongs to the poll thread
  // and must not be touched here.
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
        fds.push_back(pollfd{c->fd, POLLIN, 0});
        next = std::min(next, c->deadline);
      }
    }
    if (::poll(fds.data(), fds.size(), millis_until(next)) < 0 && errno != EINTR) break;
    std::uint64_t count;
    if (::read(wake_fd_, &count, sizeof count) < 0) { /* nothing pending */ }
    // Results are matched by descriptor, not position, because waiting_ can change while poll()
    // runs without the lock. If a number was reused meanwhile, the non-blocking recv simply finds
    // nothing.
    std::map<int, short> ready;
    for (std::size_t i = 1; i < fds.size(); ++i)
      if (fds[i].revents) ready[fds[i].fd] = fds[i].revents;

    auto now = Clock::now();
    {
      std::lock_guard<std::mutex> l(mu_);
      for (auto it = waiting_.begin(); it != waiting_.end();) {
        Conn& c = **it;
        bool close = now >= c.deadline, serve_it = false;
        if (ready.count(c.fd)) {
          char buf[kReadChunk];
          ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
          bool again = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
          if (c.linger) {
            if (n > 0) c.drained += static_cast<std::size_t>(n);
            close = close || (!again && n <= 0) || c.drained > kMaxDrain;
          } else if (n > 0) {
            c.in.append(buf, static_cast<std::size_t>(n));
            // Only the first byte sets the head deadline; later ones do not move it, so a head
            // sent in small pieces must still arrive in time.
            if (!c.started) c.deadline = now + limits_.head_timeout;
            c.started = true;
            // A head that reaches kMaxHead bytes unfinished is handed on as well, which ends the
            // reading ahead here.
            serve_it = head_complete(c.in, c.pos) || c.in.size() - c.pos >= kMaxHead;
          } else if (!again) {
            // The client is done sending; a whole request before that is still answered.
            serve_it = head_complete(c.in, c.pos);
            close = !serve_it;
          }
        }
        // A request completed in the same pass as its deadline is served, not closed.
        if (serve_it || close) {
          (serve_it ? go : done).push_back(std::move(*it));
          it = waiting_.erase(it);
        } else {
          ++it;
        }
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

void HttpFront::serve(std::unique_ptr<Conn> c) {
  for (;;) {
    // A new stream for each request restarts the body deadline and the holding of the head.
    ConnStream s(*c, limits_);
    bool closed = false;
    bool ok = process_request(s, stopping_, closed, nullptr);
    bool sent = s.flush();
    // Nothing was sent, or sending failed, so there is no reply to protect by lingering.
    if (!sent || !s.wrote()) return close_conn(std::move(c));
    if (!ok || closed || s.closing() || stopping_) return wait_again(std::move(c), true);
    // A complete request already in the buffer has to be served here: poll_loop() examines the
    // buffer only when the socket reports something, so the request could sit there until its
    // deadline.
    if (!head_complete(c->in, c->pos)) return wait_again(std::move(c), false);
  }
}

}  // namespace sim::host::web
