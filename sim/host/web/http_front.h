#pragma once
// The connections of the web page's server, in front of httplib's request
// parsing and routing. httplib would give every connection a worker for its
// whole life, so idle and half-sent connections starve the page. Here a
// connection waits in one poll loop until its request has come whole, head
// and body, takes a worker for that one request, and comes back to wait for
// the next. A reply the client does not take at once leaves from the poll
// loop too, so a worker is only ever held by computing a reply or by an
// event stream. Every wait has a deadline; each client (peer address) holds
// a bounded number of connections, a new one beyond the bound closing that
// client's longest-waiting one. A reply leaves in one write, head and body
// together, with TCP_NODELAY; a reply that says "Connection: close" ends the
// connection (its unread request body is drained briefly, so the client gets
// the reply).
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim::host::web {

struct HttpLimits {
  using ms = std::chrono::milliseconds;
  ms head_timeout{2000};   // a request head, from its first byte
  ms idle_timeout{5000};   // a connection waiting for its (next) request
  ms body_timeout{2000};   // a request body, from the end of its head
  ms write_timeout{2000};  // a reply the client does not take
  // Bodies up to this are read before a worker sees the request; a larger
  // one is left unread for the routes to refuse.
  std::size_t max_body = 4096;
  std::size_t max_per_client = 128;
  std::size_t max_connections = 512;
  int workers = 16;
};

class HttpFront : public httplib::Server {
 public:
  static constexpr std::size_t kMaxHead = 16 * 1024;  // larger heads go to httplib, which refuses them

  explicit HttpFront(HttpLimits limits);
  ~HttpFront() override;

  // Ends the poll loop and the workers; call after stop().
  void shut();
  // Connections open now, in any state.
  std::size_t open_connections() const;

  struct Conn;

 private:
  bool process_and_close_socket(socket_t sock) override;
  void adopt(int fd);
  void poll_loop();
  // What the poll loop does with a connection that had news or whose deadline came.
  enum class Next { kWait, kServe, kClose };
  Next on_ready(Conn& c, short revents);
  Next on_deadline(Conn& c);
  Next request_state(Conn& c);
  void next_request(Conn& c);
  void work();
  void serve(std::unique_ptr<Conn> c);
  // Back to the poll loop: to send what is left of a reply, wait for the
  // next request, or drain before the close.
  void park(std::unique_ptr<Conn> c);
  void close_conn(std::unique_ptr<Conn> c);
  void wake();

  HttpLimits limits_;
  mutable std::mutex mu_;
  std::vector<std::unique_ptr<Conn>> waiting_;
  std::map<std::string, std::size_t> per_client_;
  std::size_t open_ = 0;
  std::uint64_t serial_ = 0;
  int wake_fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread poller_;

  std::condition_variable ready_cv_;
  std::deque<std::unique_ptr<Conn>> ready_;
  std::vector<std::thread> workers_;
  bool shut_ = false;
};

// Where the request that starts at `pos` ends, or npos while its head or
// its body is still coming. A body that will be refused unread (chunked, a
// length that is missing, repeated or malformed, or above `max_body`)
// counts as none.
std::size_t request_end(const std::string& in, std::size_t pos, std::size_t max_body);

}  // namespace sim::host::web
