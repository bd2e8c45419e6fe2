#pragma once
// The web page's HTTP server, on 127.0.0.1 only, on threads of its own. It
// reads what the engine publishes in a WebHub and posts inputs to it; it
// never touches a model.
//
//   GET  /              the page
//   GET  /state         LEDs, 7-segment, virtual time, speed, stop (JSON)
//   GET  /frame         the panel: ?format=png|gray8|gray4 &since=N (204 when no newer frame)
//   GET  /uart?from=N   console output from byte N (JSON)
//   POST /uart          bytes to type on the console (body, at most kMaxUartPost)
//   POST /touch         {"x":0..319,"y":0..239,"down":bool}
//   POST /key           {"code":0..15,"down":bool}
//   POST /button        {"which":"left"|"right","down":bool}
//   GET  /audio?from=N  speaker frames from frame N, 16-bit little-endian stereo
#include <atomic>
#include <memory>
#include <string>
#include <thread>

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
  static constexpr int kListenBacklog = 256;

  // `page` is served at /; the embedded page by default.
  explicit WebServer(WebHub& hub);
  WebServer(WebHub& hub, std::string page, HttpLimits limits = {});
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Binds 127.0.0.1:port (0: a free port) and serves until stop(). False,
  // with the reason in `error`, when the port cannot be had.
  bool start(int port, std::string* error = nullptr);
  int port() const { return port_; }
  void stop();
  // Connections open now, in any state.
  std::size_t open_connections() const { return http_->open_connections(); }

 private:
  void routes();
  bool own_host(const std::string& host) const;

  WebHub& hub_;
  std::string page_;
  std::unique_ptr<HttpFront> http_;
  std::thread thread_;
  std::atomic<bool> listening_done_{false};
  int port_ = 0;

  struct PngCache;
  std::unique_ptr<PngCache> png_;
};

// The page built into the program.
const std::string& embedded_page();

}  // namespace sim::host::web
