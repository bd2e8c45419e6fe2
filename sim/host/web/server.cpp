#include "host/web/server.h"

#include <httplib.h>
#include <png.h>
#include <pthread.h>
#include <sys/socket.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>

#include "board/keypad.h"
#include "web_page.h"

namespace sim::host::web {

namespace {

using nlohmann::json;
using Image = board::LcdPanel::Image;
constexpr int kWidth = board::LcdPanel::kWidth, kHeight = board::LcdPanel::kHeight;

void fail(httplib::Response& res, int status, const std::string& why) {
  res.status = status;
  res.set_content(json{{"error", why}}.dump(), "application/json");
}

// A decimal index of at most 19 digits.
std::optional<std::uint64_t> parse_index(const std::string& s) {
  if (s.empty() || s.size() > 19) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

// The query parameter `key` as an index: `absent` when missing, nullopt
// when malformed or repeated.
std::optional<std::uint64_t> index_param(const httplib::Request& req, const char* key, std::uint64_t absent) {
  std::size_t n = req.get_param_value_count(key);
  if (n == 0) return absent;
  if (n > 1) return std::nullopt;
  return parse_index(req.get_param_value(key));
}

bool only_params(const httplib::Request& req, std::initializer_list<const char*> allowed) {
  for (const auto& [k, v] : req.params) {
    bool known = false;
    for (const char* a : allowed) known |= k == a;
    if (!known) return false;
  }
  return true;
}

// A JSON object holding exactly `keys`.
std::optional<json> body_object(const httplib::Request& req, std::initializer_list<const char*> keys) {
  json j = json::parse(req.body, nullptr, false);
  if (j.is_discarded() || !j.is_object() || j.size() != keys.size()) return std::nullopt;
  for (const char* k : keys)
    if (!j.contains(k)) return std::nullopt;
  return j;
}

std::optional<int> int_field(const json& j, const char* key, int lo, int hi) {
  const json& v = j.at(key);
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(hi) && static_cast<std::int64_t>(u) >= lo) return static_cast<int>(u);
    return std::nullopt;
  }
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if (i >= lo && i <= hi) return static_cast<int>(i);
  }
  return std::nullopt;
}

std::optional<bool> bool_field(const json& j, const char* key) {
  const json& v = j.at(key);
  if (!v.is_boolean()) return std::nullopt;
  return v.get<bool>();
}

bool has_content_type(const httplib::Request& req, const std::string& type) {
  std::string ct = req.get_header_value("Content-Type");
  return ct == type || ct.rfind(type + ";", 0) == 0;
}

// Bytes as a JSON string of code points 0..255, one per byte, so that any
// byte survives (nlohmann refuses strings that are not UTF-8).
std::string latin1_to_utf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out.push_back(ch);
    } else {
      out.push_back(static_cast<char>(0xc0 | b >> 6));
      out.push_back(static_cast<char>(0x80 | (b & 0x3f)));
    }
  }
  return out;
}

std::string gray8(const Image& levels) {
  std::string out(levels.size(), '\0');
  for (std::size_t i = 0; i < levels.size(); ++i)
    out[i] = static_cast<char>(255 - 17 * (levels[i] & 0xf));
  return out;
}

std::string gray4(const Image& levels) {
  std::string out(levels.size() / 2, '\0');
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char>((levels[2 * i] & 0xf) << 4 | (levels[2 * i + 1] & 0xf));
  return out;
}

std::string encode_png(const Image& levels) {
  std::string grey = gray8(levels);
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = kHeight;
  image.format = PNG_FORMAT_GRAY;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, grey.data(), 0, nullptr)) return {};
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, grey.data(), 0, nullptr)) return {};
  out.resize(size);
  return out;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Host names are case-insensitive; the port must be ours.
bool WebServer::own_host(const std::string& host) const {
  std::string h = lower(host), self = ":" + std::to_string(port_);
  for (const char* name : {"127.0.0.1", "localhost"})
    if (h == name + self || (port_ == 80 && h == name)) return true;
  return false;
}

struct WebServer::PngCache {
  std::mutex mu;
  std::uint64_t counter = 0;
  std::string png;
};

const std::string& embedded_page() {
  static const std::string page = kWebPage;
  return page;
}

WebServer::WebServer(WebHub& hub) : WebServer(hub, embedded_page()) {}

WebServer::WebServer(WebHub& hub, std::string page, HttpLimits limits)
    : hub_(hub), page_(std::move(page)), http_(std::make_unique<HttpFront>(limits)),
      png_(std::make_unique<PngCache>()) {
  routes();
}

WebServer::~WebServer() { stop(); }

bool WebServer::start(int port, std::string* error) {
  auto say = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (port < 0 || port > 65535) return say("port " + std::to_string(port) + " is not 0..65535");
  // SO_REUSEADDR only: httplib's default also sets SO_REUSEPORT, which would
  // let a second program share the port instead of being refused.
  socket_t listener = INVALID_SOCKET;
  http_->set_socket_options([&listener](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listener = sock;
  });
  errno = 0;
  if (port == 0) {
    port_ = http_->bind_to_any_port(kHost);
    if (port_ <= 0) return say(std::string("cannot listen on ") + kHost + ": " + std::strerror(errno));
  } else {
    if (!http_->bind_to_port(kHost, port)) {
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
    listening_done_ = true;
  });
  // httplib's stop() does nothing before its loop runs; wait for it so that
  // a stop() right after start() cannot leave the loop waiting forever.
  while (!http_->is_running() && !listening_done_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

void WebServer::stop() {
  if (!thread_.joinable()) return;
  http_->stop();
  thread_.join();
  http_->shut();
}

void WebServer::routes() {
  httplib::Server& s = *http_;
  s.set_payload_max_length(kMaxBody);
  s.set_default_headers({{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}});

  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // A refused request's body is never read, so its connection closes.
    auto refuse = [&res](int status, const std::string& why) {
      fail(res, status, why);
      res.set_header("Connection", "close");
      return httplib::Server::HandlerResponse::Handled;
    };
    // Framing: a body is read only when its length is given and small;
    // chunked bodies would bypass that bound.
    if (req.has_header("Transfer-Encoding")) return refuse(400, "no Transfer-Encoding: send Content-Length");
    std::size_t lengths = req.get_header_value_count("Content-Length");
    if (lengths > 1) return refuse(400, "one Content-Length");
    if (lengths == 1) {
      std::optional<std::uint64_t> n = parse_index(req.get_header_value("Content-Length"));
      if (!n) return refuse(400, "Content-Length: a number");
      if (*n > kMaxBody) return refuse(413, "at most " + std::to_string(kMaxBody) + " bytes");
      if (*n > 0 && req.method != "POST") return refuse(400, "a body only with POST");
    } else if (req.method == "POST") {
      return refuse(400, "POST needs Content-Length");
    }
    // Only the page's own origin: another site's page could otherwise post
    // keys through the browser, or reach the server by rebinding its name.
    if (req.get_header_value_count("Host") != 1) return refuse(400, "one Host header");
    if (!own_host(req.get_header_value("Host"))) return refuse(403, "unexpected Host");
    std::size_t origins = req.get_header_value_count("Origin");
    if (origins > 1) return refuse(400, "one Origin header");
    const std::string scheme = "http://";
    std::string origin = lower(req.get_header_value("Origin"));
    if (origins == 1 && (origin.rfind(scheme, 0) != 0 || !own_host(origin.substr(scheme.size()))))
      return refuse(403, "foreign Origin");
    return httplib::Server::HandlerResponse::Unhandled;
  });

  s.Get("/", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(page_, "text/html; charset=utf-8");
  });

  s.Get("/state", [this](const httplib::Request&, httplib::Response& res) {
    StateSnapshot st = hub_.state();
    json j = {
        {"time", st.time},
        {"speed", st.speed > 0 ? json(st.speed) : json("max")},
        {"instructions", st.instructions},
        {"stopped", st.stopped},
        {"stop_reason", latin1_to_utf8(st.stop_reason)},
        {"leds", {{"left", st.led_left}, {"right", st.led_right}}},
        {"segs",
         {{"latch", st.latch},
          {"segments", st.segments},
          {"digit", st.digit ? json(std::string(1, *st.digit)) : json(nullptr)}}},
        {"lit", st.lit},
        {"frame", hub_.frame_counter()},
        {"uart_next", hub_.uart_next()},
        {"audio_next", hub_.audio_next()},
    };
    res.set_content(j.dump(), "application/json");
  });

  s.Get("/frame", [this](const httplib::Request& req, httplib::Response& res) {
    std::string format = req.has_param("format") ? req.get_param_value("format") : "png";
    std::optional<std::uint64_t> since = index_param(req, "since", 0);
    if (!only_params(req, {"format", "since"}) || req.get_param_value_count("format") > 1)
      return fail(res, 400, "parameters: format, since");
    if (format != "png" && format != "gray8" && format != "gray4")
      return fail(res, 400, "format: png, gray8 or gray4");
    if (!since) return fail(res, 400, "since: a frame number");
    std::shared_ptr<const Frame> f = hub_.frame();
    std::uint64_t counter = f ? f->counter : 0;
    res.set_header("X-Frame", std::to_string(counter));
    res.set_header("X-Frame-Width", std::to_string(kWidth));
    res.set_header("X-Frame-Height", std::to_string(kHeight));
    if (!f || counter <= *since) {
      res.status = 204;
      return;
    }
    if (format == "gray8") return res.set_content(gray8(f->levels), "application/octet-stream");
    if (format == "gray4") return res.set_content(gray4(f->levels), "application/octet-stream");
    std::lock_guard<std::mutex> lock(png_->mu);
    if (png_->counter != counter) {
      png_->png = encode_png(f->levels);
      png_->counter = counter;
    }
    if (png_->png.empty()) return fail(res, 500, "PNG encoding failed");
    res.set_content(png_->png, "image/png");
  });

  s.Get("/uart", [this](const httplib::Request& req, httplib::Response& res) {
    std::optional<std::uint64_t> from = index_param(req, "from", 0);
    if (!only_params(req, {"from"}) || !from) return fail(res, 400, "from: a byte index");
    UartSlice sl = hub_.uart_from(*from, kMaxUartReply);
    json j = {{"from", sl.from}, {"next", sl.next}, {"data", latin1_to_utf8(sl.data)}};
    res.set_content(j.dump(), "application/json");
  });

  s.Post("/uart", [this](const httplib::Request& req, httplib::Response& res) {
    if (!has_content_type(req, "application/octet-stream"))
      return fail(res, 415, "send the bytes as application/octet-stream");
    if (req.body.empty() || req.body.size() > kMaxUartPost)
      return fail(res, 400, "1 to " + std::to_string(kMaxUartPost) + " bytes");
    if (!hub_.post_uart(req.body)) return fail(res, 503, "the console input is full; try again");
    res.status = 204;
  });

  auto post_input = [this](httplib::Response& res, const Input& in) {
    if (!hub_.post_input(in)) return fail(res, 503, "the input queue is full; try again");
    res.status = 204;
  };

  s.Post("/touch", [=](const httplib::Request& req, httplib::Response& res) {
    if (!has_content_type(req, "application/json")) return fail(res, 415, "send JSON");
    std::optional<json> j = body_object(req, {"x", "y", "down"});
    if (!j) return fail(res, 400, "expected {\"x\", \"y\", \"down\"}");
    std::optional<int> x = int_field(*j, "x", 0, kWidth - 1), y = int_field(*j, "y", 0, kHeight - 1);
    std::optional<bool> down = bool_field(*j, "down");
    if (!x || !y) return fail(res, 400, "x: 0..319, y: 0..239");
    if (!down) return fail(res, 400, "down: true or false");
    post_input(res, TouchInput{*x, *y, *down});
  });

  s.Post("/key", [=](const httplib::Request& req, httplib::Response& res) {
    if (!has_content_type(req, "application/json")) return fail(res, 415, "send JSON");
    std::optional<json> j = body_object(req, {"code", "down"});
    if (!j) return fail(res, 400, "expected {\"code\", \"down\"}");
    std::optional<int> code = int_field(*j, "code", 0, board::Keypad::kKeys - 1);
    std::optional<bool> down = bool_field(*j, "down");
    if (!code) return fail(res, 400, "code: a scan code 0..15");
    if (!down) return fail(res, 400, "down: true or false");
    post_input(res, KeyInput{*code, *down});
  });

  s.Post("/button", [=](const httplib::Request& req, httplib::Response& res) {
    if (!has_content_type(req, "application/json")) return fail(res, 415, "send JSON");
    std::optional<json> j = body_object(req, {"which", "down"});
    if (!j) return fail(res, 400, "expected {\"which\", \"down\"}");
    const json& which = j->at("which");
    std::optional<bool> down = bool_field(*j, "down");
    if (!which.is_string() || (which != "left" && which != "right"))
      return fail(res, 400, "which: \"left\" or \"right\"");
    if (!down) return fail(res, 400, "down: true or false");
    post_input(res, ButtonInput{which == "right", *down});
  });

  s.Get("/audio", [this](const httplib::Request& req, httplib::Response& res) {
    // Without `from`, a listener starts at what plays now.
    std::optional<std::uint64_t> from = index_param(req, "from", hub_.audio_next());
    if (!only_params(req, {"from"}) || !from) return fail(res, 400, "from: a frame index");
    AudioSlice sl = hub_.audio_from(*from, kMaxAudioReply);
    std::string body(sl.frames.size() * 4, '\0');
    for (std::size_t i = 0; i < sl.frames.size(); ++i) {
      auto l = static_cast<std::uint16_t>(sl.frames[i].left), r = static_cast<std::uint16_t>(sl.frames[i].right);
      body[4 * i] = static_cast<char>(l & 0xff);
      body[4 * i + 1] = static_cast<char>(l >> 8);
      body[4 * i + 2] = static_cast<char>(r & 0xff);
      body[4 * i + 3] = static_cast<char>(r >> 8);
    }
    res.set_header("X-Audio-From", std::to_string(sl.from));
    res.set_header("X-Audio-Next", std::to_string(sl.next));
    res.set_header("X-Audio-Rate", std::to_string(static_cast<long>(sl.frame_hz + 0.5)));
    res.set_content(body, "application/octet-stream");
  });
}

}  // namespace sim::host::web
