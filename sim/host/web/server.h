#pragma once
// The web page's HTTP server, on 127.0.0.1 only, on threads of its own. It
// reads what the engine publishes in a WebHub and posts inputs to it; it
// never touches a model.
//
//   GET  /                 the page (and /page.css, /page.js, /favicon.ico)
//   GET  /events?uart=N    server-sent events: frame, uart (from byte N), state;
//                          taken, when a newer page took the stream over
//   GET  /state            LEDs, 7-segment, time, speed, run state, stop, trap (JSON)
//   GET  /frame            the panel: ?format=png|gray8|gray4 &since=N (204 when no newer frame)
//   GET  /uart?from=N      console output from byte N, with line stamps (JSON)
//   GET  /audio?from=N     speaker frames from frame N, 16-bit little-endian stereo
//   GET  /recording.gif    the last recording the page made
//   POST /uart             bytes to type on the console (body, at most kMaxUartPost)
//   POST /touch            {"x":0..319,"y":0..239,"down":bool}
//   POST /key              {"code":0..15,"down":bool}
//   POST /button           {"which":"left"|"right","down":bool}
//   POST /mic              microphone samples, 16-bit little-endian mono at the codec's rate
//   POST /run              {"action":"pause"|"resume"|"restart"}
//   POST /speed            {"speed":N|"max"}
//   POST /record           {"action":"start"|"stop"}
//   GET  /snapshot         the whole board as a snapshot file
//   POST /snapshot         a snapshot file to go on from (body, at most kMaxSnapshotPost)
//   GET  /session.txt      the session's inputs so far, as a script
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/web/http_front.h"
#include "host/web/hub.h"

namespace sim::host::web {

class WebServer {
 public:
  static constexpr const char* kHost = "127.0.0.1";
  static constexpr std::size_t kMaxUartPost = 1024;
  static constexpr std::size_t kMaxUartReply = 16 * 1024;
  static constexpr std::size_t kMaxAudioReply = 16 * 1024;  // frames, about 0.5 s
  static constexpr std::size_t kMaxBody = 4096;
  static constexpr std::size_t kMaxSnapshotPost = 64u << 20;  // POST /snapshot: SDRAM and more, compressed
  static constexpr int kListenBacklog = 256;
  // Event streams served at once: a page holds one, and a new one beyond
  // these takes over the oldest. Those taken over end within kStatePeriod;
  // beyond kMaxEnding of them still ending, a new stream is refused.
  static constexpr std::size_t kMaxStreams = 8, kMaxEnding = 4;
  static constexpr std::chrono::milliseconds kStatePeriod{100};
  static constexpr std::chrono::milliseconds kFramePeriod{10};

  // `page` is served at /; the embedded page by default.
  explicit WebServer(WebHub& hub);
  WebServer(WebHub& hub, std::string page, HttpLimits limits = {});
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // A further name the page may be reached by, as a browser sends it in
  // `Host` (`localhost:9000` behind a forward to another port); before start().
  void allow_host(const std::string& host);

  // Binds 127.0.0.1:port (0: a free port) and serves until stop(). False,
  // with the reason in `error`, when the port cannot be had.
  bool start(int port, std::string* error = nullptr);
  int port() const { return port_; }
  void stop();
  // Connections open now, in any state.
  std::size_t open_connections() const { return http_->open_connections(); }

 private:
  void routes();
  httplib::Server::HandlerResponse guard(const httplib::Request& req, httplib::Response& res) const;
  void page_routes();
  void output_routes();
  void input_routes();  // server_inputs.cpp
  void event_route();   // events.cpp
  void time_machine_routes();  // server_time_machine.cpp
  bool own_host(const std::string& host) const;
  // The refusal of a request that names another host: a short page that
  // says how to reach the board, for a person who followed a forward.
  httplib::Server::HandlerResponse wrong_host(const httplib::Request& req, httplib::Response& res) const;
  std::vector<std::string> extra_hosts_;

  WebHub& hub_;
  std::string page_;
  std::unique_ptr<HttpFront> http_;
  std::thread thread_;
  std::atomic<bool> listening_done_{false};
  std::atomic<bool> stopping_{false};
  struct Stream;
  std::mutex streams_mu_;
  std::vector<std::shared_ptr<Stream>> streams_;  // oldest first, taken over ones included
  // A place among the streams, taking over the oldest when they are full;
  // nullptr, with the number open, when too many are still ending.
  std::shared_ptr<Stream> open_stream(std::size_t& open);
  void close_stream(const std::shared_ptr<Stream>& s);
  int port_ = 0;

  // One encoding of a frame for every reader that wants it, made again only for a newer frame.
  struct FrameCache;
  std::shared_ptr<const std::string> cached(FrameCache& cache, const Frame& f,
                                            const std::function<std::string(const Frame&)>& encode);
  std::unique_ptr<FrameCache> png_, frame_event_;
};

// The page built into the program.
const std::string& embedded_page();

}  // namespace sim::host::web
