// Server-sent events: what the page shows, pushed as it happens. Each page
// keeps one stream open: every new picture of the panel (its grey levels,
// two per byte, in base64), the console output with the virtual time each
// line began, and the state, at once when its look changes and every
// kStatePeriod otherwise. Pictures go out at most every kFramePeriod (above
// the panel's own 59.5 per second, so at speed 1 none is left out); what one
// wake finds leaves in one write.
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

void WebServer::event_route() {
  http_->Get("/events", [this](const httplib::Request& req, httplib::Response& res) {
    std::optional<std::uint64_t> uart = index_param(req, "uart", hub_.uart_next());
    if (!only_params(req, {"uart"}) || !uart) return fail(res, 400, "uart: a byte index");
    if (streams_.fetch_add(1) >= kMaxStreams) {
      --streams_;
      return fail(res, 503, "too many event streams; close a tab");
    }
    auto cursor = std::make_shared<Cursor>();
    cursor->uart = *uart;
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, cursor](std::size_t, httplib::DataSink& sink) {
          if (stopping_) return false;
          Cursor& c = *cursor;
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
            event(out, "state", state_json(st, hub_));
            c.shown = st;
            c.next_state = now + kStatePeriod;
          }
          c.first = false;
          return out.empty() || sink.write(out.data(), out.size());
        },
        [this](bool) { --streams_; });
  });
}

}  // namespace sim::host::web
