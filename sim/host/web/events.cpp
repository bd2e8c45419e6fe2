// Server-sent events: what the page shows, pushed as it happens. Each page
// keeps one stream open (a page beyond kMaxStreams takes over the oldest's,
// which is told so and ends): every new picture of the panel (its grey levels,
// two per byte, in base64), the console output with the virtual time each
// line began, and the state, at once when its look changes and every
// kStatePeriod otherwise. Pictures go out at most every kFramePeriod (above
// the panel's own 59.5 per second, so at speed 1 none is left out); what one
// wake finds leaves in one write.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "host/web/server.h"
#include "host/web/wire.h"

namespace sim::host::web {

namespace {
using Clock = std::chrono::steady_clock;

struct Cursor {
  std::uint64_t news = 0, frame = 0, uart = 0;
  Clock::time_point next_state, next_frame;
  bool first = true;
  StateSnapshot shown;
};

void event(std::string& out, const char* name, const json& data) {
  out += "event: ";
  out += name;
  out += "\ndata: ";
  out += data.dump();
  out += "\n\n";
}
}  // namespace

struct WebServer::Stream {
  std::atomic<bool> taken{false};
};

std::shared_ptr<WebServer::Stream> WebServer::open_stream(std::size_t& open) {
  std::lock_guard<std::mutex> lock(streams_mu_);
  std::size_t live = 0;
  for (const auto& s : streams_) live += !s->taken;
  open = live;
  if (streams_.size() - live >= kMaxEnding) return nullptr;
  if (live >= kMaxStreams) {
    for (const auto& s : streams_)
      if (!s->taken.exchange(true)) break;  // the oldest still served gives way
  }
  streams_.push_back(std::make_shared<Stream>());
  return streams_.back();
}

void WebServer::close_stream(const std::shared_ptr<Stream>& s) {
  std::lock_guard<std::mutex> lock(streams_mu_);
  std::erase(streams_, s);
}

void WebServer::event_route() {
  http_->Get("/events", [this](const httplib::Request& req, httplib::Response& res) {
    std::optional<std::uint64_t> uart = index_param(req, "uart", hub_.uart_next());
    if (!only_params(req, {"uart"}) || !uart) return fail(res, 400, "uart: a byte index");
    std::size_t open = 0;
    std::shared_ptr<Stream> stream = open_stream(open);
    if (!stream)
      return fail(res, 503, "too many event streams opening and closing (" + std::to_string(open) + " open); try again");
    auto cursor = std::make_shared<Cursor>();
    cursor->uart = *uart;
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, cursor, stream](std::size_t, httplib::DataSink& sink) {
          if (stopping_) return false;
          Cursor& c = *cursor;
          if (stream->taken) {
            // Said, so that the page shows why it has no stream instead of taking another one back.
            std::string out;
            event(out, "taken", {{"streams", kMaxStreams}});
            sink.write(out.data(), out.size());
            return false;
          }
          auto now = Clock::now();
          std::shared_ptr<const Frame> f = hub_.frame();
          if (f && f->counter != c.frame && now < c.next_frame) {
            // Faster than a screen shows them (a run above real time): the latest one a little later.
            std::this_thread::sleep_for(std::min(c.next_frame, c.next_state) - now);
            f = hub_.frame();
          } else if (!c.first && now < c.next_state) {
            hub_.wait_news(c.news, std::chrono::ceil<std::chrono::milliseconds>(c.next_state - now));
            f = hub_.frame();
          }
          std::string out;
          if (c.first) out += "retry: 1000\n\n";
          now = Clock::now();
          if (f && f->counter != c.frame && now >= c.next_frame) {
            c.frame = f->counter;
            c.next_frame = now + kFramePeriod;
            out += *cached(*frame_event_, *f, [](const Frame& fr) {
              std::string text;
              event(text, "frame",
                    {{"n", fr.counter}, {"t", fr.time}, {"changes", fr.changes}, {"gray4", base64(gray4(fr.levels))}});
              return text;
            });
          }
          UartSlice u = hub_.uart_from(c.uart, kMaxUartReply);
          if (u.next != c.uart) {
            event(out, "uart", uart_json(u));
            c.uart = u.next;
          }
          StateSnapshot st = hub_.state();
          now = Clock::now();
          if (c.first || !st.same_look(c.shown) || now >= c.next_state) {
            event(out, "state", state_json(st));
            c.shown = st;
            c.next_state = now + kStatePeriod;
          }
          c.first = false;
          return out.empty() || sink.write(out.data(), out.size());
        },
        [this, stream](bool) { close_stream(stream); });
  });
}

}  // namespace sim::host::web
