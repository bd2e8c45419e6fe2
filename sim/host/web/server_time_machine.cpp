// The time machine's endpoints: GET /snapshot (the board as a file), POST
// /snapshot (a snapshot file to go on from), GET /session.txt (the inputs
// so far, as a script that replays them).
#include "host/web/server.h"
#include "host/web/wire.h"

namespace sim::host::web {

void WebServer::time_machine_routes() {
  httplib::Server& s = *http_;
  auto ask = [this](httplib::Response& res, const TimeMachineRequest& r, const char* type) {
    std::optional<TimeMachineReply> a = hub_.time_machine(r);
    if (!a) return fail(res, 503, "no board takes snapshots");
    if (!a->ok) return fail(res, r.kind == TimeMachineRequest::LoadSnapshot ? 400 : 503, a->body);
    if (a->name.empty()) {
      res.status = 204;
      return;
    }
    res.set_header("Content-Disposition", "attachment; filename=\"" + a->name + "\"");
    res.set_content(a->body, type);
  };
  s.Get("/snapshot", [=](const httplib::Request&, httplib::Response& res) {
    ask(res, {TimeMachineRequest::SaveSnapshot, {}}, "application/octet-stream");
  });
  s.Post("/snapshot", [=](const httplib::Request& req, httplib::Response& res) {
    if (!has_content_type(req, "application/octet-stream"))
      return fail(res, 415, "send the snapshot file as application/octet-stream");
    ask(res, {TimeMachineRequest::LoadSnapshot, req.body}, "text/plain");
  });
  s.Get("/session.txt", [=](const httplib::Request&, httplib::Response& res) {
    ask(res, {TimeMachineRequest::SessionScript, {}}, "text/plain; charset=utf-8");
  });
}

}  // namespace sim::host::web
