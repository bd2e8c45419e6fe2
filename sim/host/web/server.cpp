/*
 * Serves the page and the board's output over HTTP from what the hub holds. start() binds the port
 * and runs the listening loop on its own thread; stop() ends that loop first and the workers after
 * it. guard() sees a request before its route does and refuses bad framing, foreign host names and
 * foreign origins, so the handlers check only their own parameters. Handlers take a copy or a
 * shared pointer from the hub and build the reply from that, while encoded frames are shared
 * between requests through small caches.
 */
#include "host/web/server.h"

#include <httplib.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>

#include "host/web/wire.h"
#include "web_page.h"

namespace sim::host::web {

namespace {
constexpr int kWidth = board::LcdPanel::kWidth, kHeight = board::LcdPanel::kHeight;

// A watch face: the tab's icon.
constexpr const char* kFavicon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32">)"
    R"(<rect x="10" y="1" width="12" height="30" rx="3" fill="#1f4a3a"/>)"
    R"(<rect x="4" y="6" width="24" height="20" rx="4" fill="#163628"/>)"
    R"(<rect x="7" y="9" width="18" height="14" rx="1" fill="#dfe8d8"/>)"
    R"(<path d="M16 11v5h4" stroke="#222" stroke-width="2" fill="none" stroke-linecap="round"/></svg>)";
}  // namespace

// Host names are case-insensitive; the port must be ours, or the name one allowed as it stands.
bool WebServer::own_host(const std::string& host) const {
  // On port 8080, "LOCALHOST:8080" matches and a bare "localhost" does not; the bare name counts
  // only on port 80, which clients leave out. Extra names are compared whole, so one allowed
  // without a port does not match when the client sends a port.
  std::string h = lower(host), self = ":";
  self.append(std::to_string(port_));
  for (const char* name : {"127.0.0.1", "localhost"})
    if (h == std::string(name).append(self) || (port_ == 80 && h == name)) return true;
  return std::find(extra_hosts_.begin(), extra_hosts_.end(), h) != extra_hosts_.end();
}

// Stored in lower case because own_host() lowers the name it looks up. The list has no lock, so
// names belong in it before start().
void WebServer::allow_host(const std::string& host) { extra_hosts_.push_back(lower(host)); }

namespace {
// Works character by character, so the "&" of an entity it has just written is not escaped again.
// Quotes are covered too, which makes the result fit for attribute values.
std::string html_escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}
}  // namespace

httplib::Server::HandlerResponse WebServer::wrong_host(const httplib::Request& req, httplib::Response& res) const {
  std::string port = std::to_string(port_), asked = req.get_header_value("Host");
  // A client that accepts HTML is taken for a browser and gets a page that explains the way in;
  // others get the short error. Both are a 403.
  if (req.get_header_value("Accept").find("text/html") == std::string::npos) {
    fail(res, 403, "unexpected Host: this server answers to 127.0.0.1:" + port + " and localhost:" + port +
                       " (or a name given with --web-host)");
  } else {
    // The Host value comes from the client and is put into the page, so it is escaped first.
    std::string self = "http://localhost:" + port + "/", host = html_escaped(asked);
    res.status = 403;
    res.set_content(
        "<!doctype html><html lang=\"en\"><meta charset=\"utf-8\"><title>S3CEV40 watch: another address</title>"
        "<body style=\"font: 16px/1.5 system-ui, sans-serif; max-width: 40em; margin: 3em auto; padding: 0 1em\">"
        "<h1 style=\"font-size: 1.3em\">The board is here, but not under this name</h1>"
        "<p>This browser asked for <code>" + host + "</code>. The simulator answers only to <a href=\"" + self +
            "\">" + self + "</a> and <code>http://127.0.0.1:" + port +
            "/</code>, so that no other site can reach the board through your browser.</p>"
            "<p>Through a forward (<code>ssh -L</code>, a container's published port), forward the same port "
            "number: <code>ssh -L " + port + ":127.0.0.1:" + port + " HOST</code>, then open " + self +
            ". Or start the simulator with <code>--web-host " + host + "</code> to let it answer to this name too.</p>"
            "</body></html>",
        "text/html; charset=utf-8");
  }
  // Applies to both kinds of reply: guard() returns this result as it is, so its own closing of
  // refused connections does not cover this case.
  res.set_header("Connection", "close");
  return httplib::Server::HandlerResponse::Handled;
}

// Holds one encoded frame. `counter` means something only once `bytes` is set.
struct WebServer::FrameCache {
  std::mutex mu;
  std::uint64_t counter = 0;
  std::shared_ptr<const std::string> bytes;
};

std::shared_ptr<const std::string> WebServer::cached(FrameCache& cache, const Frame& f,
                                                     const std::function<std::string(const Frame&)>& encode) {
  // Held during the encoding, so requests that come together for a new frame wait for one encoding
  // instead of each making their own.
  std::lock_guard<std::mutex> lock(cache.mu);
  // Tests for a different number, not a higher one, so the reply belongs to the frame passed in
  // even if a later one was cached in between. An empty result is cached as well and is not
  // retried for that frame.
  if (!cache.bytes || cache.counter != f.counter) {
    cache.bytes = std::make_shared<const std::string>(encode(f));
    cache.counter = f.counter;
  }
  return cache.bytes;
}

const std::string& embedded_page() {
  // Built on the first call; the language makes that initialisation happen once even with several
  // threads.
  static const std::string page = kWebPage;
  return page;
}

WebServer::WebServer(WebHub& hub) : WebServer(hub, embedded_page()) {}

WebServer::WebServer(WebHub& hub, std::string page, HttpLimits limits)
    : hub_(hub), page_(std::move(page)), http_(std::make_unique<HttpFront>([&limits] {
        limits.max_body = kMaxBody;  // the routes' own bound: a body they would refuse is not read
        return limits;
      }())),
      png_(std::make_unique<FrameCache>()), frame_event_(std::make_unique<FrameCache>()) {
  routes();
}

// stop() returns at once if the server never started or has already stopped, so calling it before
// destruction does no harm.
WebServer::~WebServer() { stop(); }

bool WebServer::start(int port, std::string* error) {
  // Stores the reason if the caller wants it and returns false, so that each failure is a single
  // return statement.
  auto say = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (port < 0 || port > 65535) return say("port " + std::to_string(port) + " is not 0..65535");
  // SO_REUSEADDR only: httplib's default also sets SO_REUSEPORT, which would
  // let a second program share the port instead of being refused.
  socket_t listener = INVALID_SOCKET;
  // httplib calls this for the socket it creates while binding. That is also how the handle is
  // caught for the second listen() below.
  http_->set_socket_options([&listener](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listener = sock;
  });
  // Cleared so that an error from earlier work is not reported as the reason. If it is still 0
  // after a failure, the message is just "bind failed".
  errno = 0;
  if (port == 0) {
    // Port 0 lets the system choose. The port it chose must be kept, because own_host() compares
    // the Host header with it.
    port_ = http_->bind_to_any_port(kHost);
    if (port_ <= 0) return say(std::string("cannot listen on ") + kHost + ": " + std::strerror(errno));
  } else {
    if (!http_->bind_to_port(kHost, port)) {
      // Saved before the message is built, since the calls that build it may change errno.
      int e = errno;
      return say(std::string("cannot listen on ") + kHost + ":" + std::to_string(port) + ": " +
                 (e == EADDRINUSE ? "the port is in use" : e ? std::strerror(e) : "bind failed"));
    }
    port_ = port;
  }
  // httplib listens with a backlog of 5: a burst of connections would
  // overflow it and leave the page's next connection waiting for a SYN retry.
  if (listener != INVALID_SOCKET) ::listen(listener, kListenBacklog);
  thread_ = std::thread([this] {
    // A client that hangs up mid-reply makes a write raise SIGPIPE; blocked
    // here (and in the workers, which inherit the mask) it only fails the write.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    http_->listen_after_bind();
    // Set when the loop ends for whatever reason, so the wait in start() also finishes if
    // listening fails at once.
    listening_done_ = true;
  });
  // httplib's stop() does nothing before its loop runs; wait for it so that
  // a stop() right after start() cannot leave the loop waiting forever.
  while (!http_->is_running() && !listening_done_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void WebServer::stop() {
  // No thread means that start() was not called, that it failed, or that an earlier stop() has
  // finished.
  if (!thread_.joinable()) return;
  // Set before the server is stopped, so that code which checks it can finish while the loop is
  // being ended.
  stopping_ = true;
  http_->stop();
  thread_.join();
  // Must come after stop() and the join: by then the listening loop has returned and hands over no
  // new connections.
  http_->shut();
}

void WebServer::routes() {
  httplib::Server& s = *http_;
  s.set_payload_max_length(kMaxSnapshotPost);  // guard() bounds every other route to kMaxBody
  // With no-store a browser asks again each time, instead of showing an earlier /state or /frame.
  s.set_default_headers({{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}});
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) { return guard(req, res); });
  page_routes();
  output_routes();
  input_routes();
  event_route();
  time_machine_routes();
}

// Every request, before its route: framing, then who may ask.
httplib::Server::HandlerResponse WebServer::guard(const httplib::Request& req, httplib::Response& res) const {
  // A refused request's body is never read, so its connection closes.
  auto refuse = [&res](int status, const std::string& why) {
    fail(res, status, why);
    res.set_header("Connection", "close");
    return httplib::Server::HandlerResponse::Handled;
  };
  // Framing: a body is read only when its length is given and small;
  // chunked bodies would bypass that bound.
  if (req.has_header("Transfer-Encoding")) return refuse(400, "no Transfer-Encoding: send Content-Length");
  // With two lengths, two readers could disagree on where the body ends, so repeats are refused
  // even when they are equal.
  std::size_t lengths = req.get_header_value_count("Content-Length");
  if (lengths > 1) return refuse(400, "one Content-Length");
  if (lengths == 1) {
    std::optional<std::uint64_t> n = parse_index(req.get_header_value("Content-Length"));
    if (!n) return refuse(400, "Content-Length: a number");
    // Only a POST to /snapshot gets the large bound. The same path with another method falls under
    // kMaxBody.
    std::size_t most = req.method == "POST" && req.path == "/snapshot" ? kMaxSnapshotPost : kMaxBody;
    if (*n > most) return refuse(413, "at most " + std::to_string(most) + " bytes");
    // A length of 0 is accepted with other methods, as it announces no body.
    if (*n > 0 && req.method != "POST") return refuse(400, "a body only with POST");
  } else if (req.method == "POST") {
    return refuse(400, "POST needs Content-Length");
  }
  // Only the page's own origin: another site's page could otherwise post
  // keys through the browser, or reach the server by rebinding its name.
  if (req.get_header_value_count("Host") != 1) return refuse(400, "one Host header");
  if (!own_host(req.get_header_value("Host"))) return wrong_host(req, res);
  // No Origin at all is accepted, since browsers leave it out of plain page loads and other
  // clients seldom send it. The Host check has already been made.
  std::size_t origins = req.get_header_value_count("Origin");
  if (origins > 1) return refuse(400, "one Origin header");
  const std::string scheme = "http://";
  std::string origin = lower(req.get_header_value("Origin"));
  if (origins == 1 && (origin.rfind(scheme, 0) != 0 || !own_host(origin.substr(scheme.size()))))
    return refuse(403, "foreign Origin");
  // Unhandled tells httplib to go on to the matching route.
  return httplib::Server::HandlerResponse::Unhandled;
}

// The page itself and its icon.
void WebServer::page_routes() {
  httplib::Server& s = *http_;
  s.Get("/", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(page_, "text/html; charset=utf-8");
  });
  s.Get("/page.css", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kWebPageCss, "text/css; charset=utf-8");
  });
  s.Get("/page.js", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kWebPageJs, "text/javascript; charset=utf-8");
  });
  // Browsers ask for /favicon.ico on their own, so both names give the same SVG; the content type
  // tells them what it is.
  for (const char* icon : {"/favicon.ico", "/favicon.svg"})
    s.Get(icon, [](const httplib::Request&, httplib::Response& res) { res.set_content(kFavicon, "image/svg+xml"); });
}

// What the board shows and plays: its state, the panel, the console, the speaker, a recording.
void WebServer::output_routes() {
  httplib::Server& s = *http_;
  s.Get("/state", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(state_json(hub_.state()).dump(), "application/json");
  });

  s.Get("/frame", [this](const httplib::Request& req, httplib::Response& res) {
    std::string format = req.has_param("format") ? req.get_param_value("format") : "png";
    std::optional<std::uint64_t> since = index_param(req, "since", 0);
    if (!only_params(req, {"format", "since"}) || req.get_param_value_count("format") > 1)
      return fail(res, 400, "parameters: format, since");
    if (format != "png" && format != "gray8" && format != "gray4")
      return fail(res, 400, "format: png, gray8 or gray4");
    if (!since) return fail(res, 400, "since: a frame number");
    // One pointer serves the whole reply, so the number in X-Frame and the pixels are of the same
    // frame even if a new one is published meanwhile.
    std::shared_ptr<const Frame> f = hub_.frame();
    std::uint64_t counter = f ? f->counter : 0;
    res.set_header("X-Frame", std::to_string(counter));
    res.set_header("X-Frame-Width", std::to_string(kWidth));
    res.set_header("X-Frame-Height", std::to_string(kHeight));
    // With since=7, frame 7 gives 204 and frame 8 gives a picture. The default of 0 lets the first
    // frame, number 1, through. The X-Frame headers are already set, so a 204 carries them too.
    if (!f || counter <= *since) {
      res.status = 204;
      return;
    }
    if (format == "gray8") return res.set_content(gray8(f->levels), "application/octet-stream");
    if (format == "gray4") return res.set_content(gray4(f->levels), "application/octet-stream");
    // Only the PNG goes through a cache; the two raw formats are made anew for each request.
    std::shared_ptr<const std::string> png = cached(*png_, *f, [](const Frame& fr) { return encode_png(fr.levels); });
    // An empty string is how a failed encoding shows here.
    if (png->empty()) return fail(res, 500, "PNG encoding failed");
    res.set_content(*png, "image/png");
  });

  s.Get("/uart", [this](const httplib::Request& req, httplib::Response& res) {
    std::optional<std::uint64_t> from = index_param(req, "from", 0);
    if (!only_params(req, {"from"}) || !from) return fail(res, 400, "from: a byte index");
    // One reply holds at most kMaxUartReply bytes; a reader further behind goes on from the
    // slice's `next`.
    res.set_content(uart_json(hub_.uart_from(*from, kMaxUartReply)).dump(), "application/json");
  });

  s.Get("/audio", [this](const httplib::Request& req, httplib::Response& res) {
    // Without `from`, a listener starts at what plays now.
    std::optional<std::uint64_t> from = index_param(req, "from", hub_.audio_next());
    if (!only_params(req, {"from"}) || !from) return fail(res, 400, "from: a frame index");
    AudioSlice sl = hub_.audio_from(*from, kMaxAudioReply);
    // Four bytes a frame: left then right, 16 bits each, low byte first.
    std::string body(sl.frames.size() * 4, '\0');
    for (std::size_t i = 0; i < sl.frames.size(); ++i) {
      // Made unsigned before the shift, so that no sign bits come in: a sample of -2 is 0xfffe and
      // goes out as fe ff.
      auto l = static_cast<std::uint16_t>(sl.frames[i].left), r = static_cast<std::uint16_t>(sl.frames[i].right);
      body[4 * i] = static_cast<char>(l & 0xff);
      body[4 * i + 1] = static_cast<char>(l >> 8);
      body[4 * i + 2] = static_cast<char>(r & 0xff);
      body[4 * i + 3] = static_cast<char>(r >> 8);
    }
    // May be later than the index asked for if the ring has dropped those frames, so a listener
    // can see the gap. X-Audio-Next is the `from` of its next request.
    res.set_header("X-Audio-From", std::to_string(sl.from));
    res.set_header("X-Audio-Next", std::to_string(sl.next));
    // Adding 0.5 before the cut rounds to the nearest whole rate: 31249.6 becomes 31250.
    res.set_header("X-Audio-Rate", std::to_string(static_cast<long>(sl.frame_hz + 0.5)));
    res.set_content(body, "application/octet-stream");
  });

  s.Get("/recording.gif", [this](const httplib::Request&, httplib::Response& res) {
    // Both come from one locked read, so the number in the file name belongs to these bytes. The
    // shared pointer keeps them alive if a new recording replaces them.
    auto [gif, id] = hub_.recording();
    if (!gif) return fail(res, 404, "nothing recorded yet");
    res.set_header("Content-Disposition", "attachment; filename=\"s3cev40-" + std::to_string(id) + ".gif\"");
    res.set_content(*gif, "image/gif");
  });
}

}  // namespace sim::host::web
