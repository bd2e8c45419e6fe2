// The JSON bodies of the web page's input routes, posted to a running server
// as the page posts them. Whatever the body, the answer is taken (204) or
// refused (400, 413, 415, 503): never a fault inside a route (httplib turns
// an exception into 500) and never a crash. The first byte picks the route,
// the rest is the body.
#include <httplib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>

#include "host/web/hub.h"
#include "host/web/server.h"

namespace {

using sim::host::web::Control;

constexpr const char* kRoutes[] = {"/touch", "/key", "/button", "/run", "/speed", "/record"};

struct Served {
  sim::host::web::WebHub hub;
  sim::host::web::WebServer server{hub};
  std::unique_ptr<httplib::Client> client;

  Served() {
    std::string error;
    if (!server.start(0, &error)) {
      std::fprintf(stderr, "web fuzz: %s\n", error.c_str());
      std::abort();
    }
    hub.set_control_sink([](const Control&) {});
    client = std::make_unique<httplib::Client>(sim::host::web::WebServer::kHost, server.port());
    client->set_keep_alive(true);
    client->set_tcp_nodelay(true);
  }
};

// One server for the whole run, never torn down.
Served& served() {
  static Served* s = new Served;
  return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Served& s = served();
  const char* route = kRoutes[data[0] % std::size(kRoutes)];
  std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  httplib::Result r = s.client->Post(route, body, "application/json");
  if (!r) {
    std::fprintf(stderr, "web fuzz: no answer from %s: %s\n", route, httplib::to_string(r.error()).c_str());
    std::abort();
  }
  if (r->status >= 500 && r->status != 503) {
    std::fprintf(stderr, "web fuzz: %s answered %d: %s\n", route, r->status, r->body.c_str());
    std::abort();
  }
  return 0;
}
