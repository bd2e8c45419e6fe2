// The endpoints that change the board: inputs, console bytes, microphone
// samples and run controls. Each checks its whole request before anything
// reaches the hub.
#include "board/keypad.h"
#include "engine/speed.h"
#include "host/web/server.h"
#include "host/web/wire.h"

namespace sim::host::web {

namespace {
constexpr int kWidth = board::LcdPanel::kWidth, kHeight = board::LcdPanel::kHeight;

// The string field `key` when it is one of `names`; its index in them.
std::optional<std::size_t> name_field(const json& j, const char* key, std::initializer_list<const char*> names) {
  // at() throws when the key is missing, so a caller must hand over an object already known to
  // hold `key`, as json_body makes sure.
  const json& v = j.at(key);
  if (!v.is_string()) return std::nullopt;
  // The index counts from 0 in the order the caller lists the names: with {"pause", "resume",
  // "restart"}, "resume" gives 1. Callers choose by that number, so their list and their choice
  // must keep the same order.
  std::size_t i = 0;
  for (const char* n : names) {
    if (v == n) return i;
    ++i;
  }
  return std::nullopt;
}

// What every JSON input route checks first: the type, then an object of
// exactly `keys`. Refused (415, or 400 saying what was `expected`, by
// default the keys), the request is answered and nothing comes back.
std::optional<json> json_body(const httplib::Request& req, httplib::Response& res,
                              std::initializer_list<const char*> keys, std::string expected = {}) {
  // The type is settled before the body is parsed, so a body under another type gets 415 even when
  // it holds valid JSON.
  if (!has_content_type(req, "application/json")) {
    fail(res, 415, "send JSON");
    return std::nullopt;
  }
  std::optional<json> j = body_object(req, keys);
  if (j) return j;
  // Builds the default hint from the keys: the first one opens the brace and the later ones bring
  // a comma, so x, y and down become {"x", "y", "down"}.
  if (expected.empty()) {
    for (const char* k : keys) expected += std::string(expected.empty() ? "{\"" : ", \"") + k + "\"";
    expected += "}";
  }
  fail(res, 400, "expected " + expected);
  return std::nullopt;
}
}  // namespace

// Registers the POST handlers, which run later on server threads and reach the engine only through
// the hub. A refused request is answered by fail() and returns at once. The 204 of an input route
// says that the hub took the input, not that the board has acted on it yet.
void WebServer::input_routes() {
  httplib::Server& s = *http_;
  s.Post("/uart", [this](const httplib::Request& req, httplib::Response& res) {
    if (!has_content_type(req, "application/octet-stream"))
      return fail(res, 415, "send the bytes as application/octet-stream");
    // The limit counts bytes of the body: 1024 pass, 1025 get 400, and so does an empty body.
    if (req.body.empty() || req.body.size() > kMaxUartPost)
      return fail(res, 400, "1 to " + std::to_string(kMaxUartPost) + " bytes");
    if (!hub_.post_uart(req.body)) return fail(res, 503, "the console input is full; try again");
    res.status = 204;
  });

  // Shared by the touch, key and button routes. Their handlers capture it by copy with [=],
  // because this local is gone once input_routes() returns while the handlers live on in the
  // server.
  auto post_input = [this](httplib::Response& res, const Input& in) {
    if (!hub_.post_input(in)) return fail(res, 503, "the input queue is full; try again");
    res.status = 204;
  };

  s.Post("/touch", [=](const httplib::Request& req, httplib::Response& res) {
    std::optional<json> j = json_body(req, res, {"x", "y", "down"});
    if (!j) return;
    // Both ends are inclusive, so x = 319 passes and x = 320 gives nullopt. A fraction or a string
    // gives nullopt too, and then nothing is posted.
    std::optional<int> x = int_field(*j, "x", 0, kWidth - 1), y = int_field(*j, "y", 0, kHeight - 1);
    std::optional<bool> down = bool_field(*j, "down");
    if (!x || !y) return fail(res, 400, "x: 0..319, y: 0..239");
    if (!down) return fail(res, 400, "down: true or false");
    post_input(res, TouchInput{*x, *y, *down});
  });

  s.Post("/key", [=](const httplib::Request& req, httplib::Response& res) {
    std::optional<json> j = json_body(req, res, {"code", "down"});
    if (!j) return;
    std::optional<int> code = int_field(*j, "code", 0, board::Keypad::kKeys - 1);
    std::optional<bool> down = bool_field(*j, "down");
    if (!code) return fail(res, 400, "code: a scan code 0..15");
    if (!down) return fail(res, 400, "down: true or false");
    post_input(res, KeyInput{*code, *down});
  });

  s.Post("/button", [=](const httplib::Request& req, httplib::Response& res) {
    std::optional<json> j = json_body(req, res, {"which", "down"});
    if (!j) return;
    // Bound by reference into *j, which stays alive until the handler ends.
    const json& which = j->at("which");
    std::optional<bool> down = bool_field(*j, "down");
    if (!which.is_string() || (which != "left" && which != "right"))
      return fail(res, 400, "which: \"left\" or \"right\"");
    if (!down) return fail(res, 400, "down: true or false");
    // The flag is true for "right" and false for "left"; other values were refused above, so false
    // cannot stand for a misspelt name.
    post_input(res, ButtonInput{which == "right", *down});
  });

  s.Post("/mic", [this](const httplib::Request& req, httplib::Response& res) {
    if (!has_content_type(req, "application/octet-stream"))
      return fail(res, 415, "send the samples as application/octet-stream");
    // An odd count would leave half a sample at the end, so the whole body is refused rather than
    // cut short.
    if (req.body.empty() || req.body.size() % 2 != 0)
      return fail(res, 400, "16-bit little-endian samples, an even number of bytes");
    std::vector<std::int16_t> samples(req.body.size() / 2);
    // The low byte comes first: 0x34 0x12 gives 0x1234, and 0xff 0xff gives -1. The casts to
    // uint8_t matter because a negative char would otherwise spread its sign bits over the high
    // byte.
    for (std::size_t i = 0; i < samples.size(); ++i)
      samples[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(req.body[2 * i]) |
                                             static_cast<std::uint8_t>(req.body[2 * i + 1]) << 8);
    hub_.post_mic(samples.data(), samples.size());
    res.status = 204;
  });

  // Shared by the run, speed and record routes; a false from the hub becomes 503, as for the
  // inputs.
  auto post_control = [this](httplib::Response& res, const Control& c) {
    if (!hub_.control(c)) return fail(res, 503, "no board takes run controls");
    res.status = 204;
  };

  s.Post("/run", [=](const httplib::Request& req, httplib::Response& res) {
    // One text serves both refusals, a body of the wrong shape and an unknown action, so the
    // client reads the same hint either way.
    const std::string expected = "{\"action\": \"pause\", \"resume\" or \"restart\"}";
    std::optional<json> j = json_body(req, res, {"action"}, expected);
    if (!j) return;
    std::optional<std::size_t> action = name_field(*j, "action", {"pause", "resume", "restart"});
    if (!action) return fail(res, 400, "expected " + expected);
    // In the order of the names given to name_field just above; a new action has to go into both
    // lists at the same place.
    const Control::Kind kinds[] = {Control::Pause, Control::Resume, Control::Restart};
    post_control(res, Control{kinds[*action]});
  });

  s.Post("/speed", [=](const httplib::Request& req, httplib::Response& res) {
    std::optional<json> j = json_body(req, res, {"speed"}, "{\"speed\": N or \"max\"}");
    if (!j) return;
    const json& v = j->at("speed");
    // A speed of 0 is how "max" travels to the hub; state_json turns a speed that is not above 0
    // back into "max".
    if (v.is_string() && v.get_ref<const std::string&>() == "max") return post_control(res, Control{Control::Speed, 0});
    // The type test comes first because get<double>() throws on a value that is not a number.
    // Strings other than "max" end here too.
    if (!v.is_number() || !speed_allowed(v.get<double>()))
      return fail(res, 400, std::string("speed: a number ") + kSpeedRange + ", or \"max\"");
    post_control(res, Control{Control::Speed, v.get<double>()});
  });

  s.Post("/record", [=](const httplib::Request& req, httplib::Response& res) {
    const std::string expected = "{\"action\": \"start\" or \"stop\"}";
    std::optional<json> j = json_body(req, res, {"action"}, expected);
    if (!j) return;
    std::optional<std::size_t> action = name_field(*j, "action", {"start", "stop"});
    if (!action) return fail(res, 400, "expected " + expected);
    // Index 0 is "start", the first name in the list above.
    post_control(res, Control{*action == 0 ? Control::RecordStart : Control::RecordStop});
  });
}

}  // namespace sim::host::web
