// The web server against a hub filled by the test, as the engine would fill
// it: what each endpoint answers, what reaches the input queue and what is
// refused before it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <png.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <nlohmann/json.hpp>

#include "host/web/server.h"
#include "host/web/wire.h"

namespace sim::host::web {
namespace {

using nlohmann::json;
// Panel size in pixels. It fixes the body sizes checked below: gray8 has one byte per pixel, gray4
// packs two pixels into one.
constexpr int kW = board::LcdPanel::kWidth, kH = board::LcdPanel::kHeight;

// Gives each test its own hub, a started server on it and a client. The tests play the engine
// through the hub and the page through HTTP, so neither side needs the real one.
class WebServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // Port 0 lets the system choose a free port, which port() then reports, so tests can run side
    // by side. A failed ASSERT here keeps the test body from running.
    ASSERT_TRUE(server.start(0, &error)) << error;
    ASSERT_GT(server.port(), 0);
    cli = std::make_unique<httplib::Client>(WebServer::kHost, server.port());
    cli->set_connection_timeout(5);
    // In seconds: a server that accepts but stays silent fails the test instead of hanging it.
    cli->set_read_timeout(10);
  }

  // Fetches and parses a JSON answer, checking status and content type on the way. A body that is
  // not JSON makes parse throw, which gtest reports as a failure.
  json get_json(const std::string& path) {
    auto r = cli->Get(path.c_str());
    // ASSERT cannot be used in a function that returns a value, so a missing answer is recorded as
    // a failure and null JSON goes back; comparisons with its members then fail too.
    if (!r) {
      ADD_FAILURE() << path << ": no answer";
      return json();
    }
    EXPECT_EQ(r->status, 200) << path << " " << r->body;
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json") << path;
    return json::parse(r->body);
  }
  // Returns the status alone. -1 stands for no answer at all and cannot be mistaken for an HTTP
  // status.
  int post(const std::string& path, const std::string& body, const char* type = "application/json") {
    auto r = cli->Post(path.c_str(), body, type);
    return r ? r->status : -1;
  }
  // Drains the hub's input queue as the engine would, so a second call returns just what arrived
  // in between.
  std::vector<Input> queued() {
    std::vector<Input> in;
    hub.take_inputs(in);
    return in;
  }

  // The order matters: members are destroyed in reverse, so the client closes first, then the
  // server stops, and the hub it works on goes last.
  WebHub hub;
  WebServer server{hub};
  std::unique_ptr<httplib::Client> cli;
};

// A test picture in levels 0 to 15. Since 7 and 16 share no factor, 16 neighbouring pixels take 16
// different levels; seed 3 starts 3, 10, 1, 8. Swapped or shifted pixels therefore show, and two
// seeds below 16 differ in every pixel.
board::LcdPanel::Image picture(std::uint8_t seed) {
  board::LcdPanel::Image img{};
  for (std::size_t i = 0; i < img.size(); ++i) img[i] = static_cast<std::uint8_t>((i * 7 + seed) % 16);
  return img;
}

TEST_F(WebServerTest, RootServesTheEmbeddedPageItsScriptStyleAndIcon) {
  auto r = cli->Get("/");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(r->body, embedded_page());
  for (const char* use : {"<canvas", "/page.js", "/page.css", "/favicon.svg"})
    EXPECT_NE(r->body.find(use), std::string::npos) << use;
  auto js = cli->Get("/page.js");
  ASSERT_TRUE(js);
  EXPECT_EQ(js->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  // The script talks to the endpoints this server has.
  for (const char* use : {"EventSource", "/events", "/touch", "/key", "/button", "/uart", "/audio", "/mic", "/run",
                          "/speed", "/record", "/recording.gif", "/frame?format=png", "AudioContext"})
    EXPECT_NE(js->body.find(use), std::string::npos) << use;
  auto css = cli->Get("/page.css");
  ASSERT_TRUE(css);
  EXPECT_EQ(css->get_header_value("Content-Type"), "text/css; charset=utf-8");
  for (const char* icon : {"/favicon.ico", "/favicon.svg"}) {
    auto i = cli->Get(icon);
    ASSERT_TRUE(i) << icon;
    EXPECT_EQ(i->status, 200) << icon;
    EXPECT_EQ(i->get_header_value("Content-Type"), "image/svg+xml") << icon;
    // rfind with start 0 can match at the very beginning only, so this is a "starts with" test.
    EXPECT_EQ(i->body.rfind("<svg", 0), 0u) << icon;
  }
  auto missing = cli->Get("/page.html");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404) << "no files behind the page";
}

TEST_F(WebServerTest, StateReportsWhatTheEngineLastPublished) {
  // Before anything is published /state must still answer, with frame number 0 and not stopped.
  json j = get_json("/state");
  EXPECT_EQ(j["frame"], 0);
  EXPECT_EQ(j["stopped"], false);

  StateSnapshot s;
  s.time = 12.5;
  s.speed = 2;
  // Too large for 32 bits, so a counter narrowed on its way into the JSON would show.
  s.instructions = 123456789012ull;
  s.led_left = true;
  s.latch = 0x0f;  // a b c and the point lit
  s.segments = "abc.";
  s.digit = '7';
  s.lit = true;
  s.screen = "main";
  s.speaker = true;
  // One moment as the engine publishes it: its frame, console and speaker, then its state.
  hub.publish_frame(picture(0));
  hub.append_uart("hello");
  std::vector<soc::AudioFrame> frames(3);
  hub.append_audio(frames.data(), frames.size(), 31250);
  // The counters in /state are those of this call: one frame, 5 console bytes and 3 audio frames
  // so far.
  hub.publish_state(s);
  // What comes after that moment is not counted until the next state.
  hub.publish_frame(picture(1));
  hub.append_uart("more");

  j = get_json("/state");
  EXPECT_DOUBLE_EQ(j["time"].get<double>(), 12.5);
  EXPECT_EQ(j["speed"], 2.0);
  EXPECT_EQ(j["instructions"], 123456789012ull);
  // The extra parentheses keep the commas inside the braces from being read as separators of macro
  // arguments.
  EXPECT_EQ(j["leds"], (json{{"left", true}, {"right", false}}));
  EXPECT_EQ(j["segs"]["latch"], 0x0f);
  EXPECT_EQ(j["segs"]["segments"], "abc.");
  EXPECT_EQ(j["segs"]["digit"], "7");
  EXPECT_EQ(j["lit"], true);
  // Still 1 although the hub already holds a second frame; likewise uart_next stays 5 with 9 bytes
  // written. The page thus sees counters that belong to the rest of the state.
  EXPECT_EQ(j["frame"], 1);
  EXPECT_EQ(j["uart_next"], 5);
  EXPECT_EQ(j["audio_next"], 3);
  EXPECT_EQ(j["stopped"], false);
  EXPECT_EQ(j["screen"], "main");
  EXPECT_EQ(j["speaker"], true);
  EXPECT_EQ(j["microphone"], false);

  // Speed 0 stands for unpaced and is reported as the text "max"; a digit without a value becomes
  // null rather than an empty string.
  s.speed = 0;
  s.digit.reset();
  s.stopped = true;
  s.stop_reason = "watchdog reset";
  hub.publish_state(s);
  j = get_json("/state");
  // The new state picks up what was held back above: the second frame, and 5 + 4 = 9 console
  // bytes.
  EXPECT_EQ(j["frame"], 2);
  EXPECT_EQ(j["uart_next"], 9);
  EXPECT_EQ(j["speed"], "max");
  EXPECT_TRUE(j["segs"]["digit"].is_null());
  EXPECT_EQ(j["stopped"], true);
  EXPECT_EQ(j["stop_reason"], "watchdog reset");
}

TEST_F(WebServerTest, FrameOnlyWhenANewerOneWasPublished) {
  auto r = cli->Get("/frame?format=gray8");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 204) << "nothing published yet";
  EXPECT_EQ(r->get_header_value("X-Frame"), "0");

  hub.publish_frame(picture(0));
  // Frame numbers begin at 1, so since=0 says the reader has none yet. The test moves through 204,
  // 200, 204 and 200 as since falls behind the hub or catches up with it.
  r = cli->Get("/frame?format=gray8&since=0");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("X-Frame"), "1");
  r = cli->Get("/frame?format=gray8&since=1");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 204) << "the page has frame 1 already";
  EXPECT_TRUE(r->body.empty());

  hub.publish_frame(picture(5));
  r = cli->Get("/frame?format=gray8&since=1");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("X-Frame"), "2");
}

TEST_F(WebServerTest, FrameFormatsCarryTheSamePicture) {
  // The same picture is fetched in three encodings and compared pixel by pixel with the source, so
  // an error in one encoder cannot hide behind the same error in another.
  board::LcdPanel::Image img = picture(3);
  hub.publish_frame(img);

  auto g8 = cli->Get("/frame?format=gray8");
  ASSERT_TRUE(g8);
  ASSERT_EQ(g8->body.size(), static_cast<std::size_t>(kW * kH));
  auto g4 = cli->Get("/frame?format=gray4");
  ASSERT_TRUE(g4);
  ASSERT_EQ(g4->body.size(), static_cast<std::size_t>(kW * kH / 2));
  // Without a format parameter the answer is PNG.
  auto png = cli->Get("/frame");
  ASSERT_TRUE(png);
  EXPECT_EQ(png->get_header_value("Content-Type"), "image/png");

  png_image image;
  // libpng's simplified API wants the struct zeroed and its version set before the first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, png->body.data(), png->body.size())) << image.message;
  ASSERT_EQ(image.width, static_cast<png_uint_32>(kW));
  ASSERT_EQ(image.height, static_cast<png_uint_32>(kH));
  // The output format is chosen between the two read calls: the first fills in the size from the
  // header, and PNG_IMAGE_SIZE below depends on the format. Gray gives one byte per pixel,
  // comparable with gray8.
  image.format = PNG_FORMAT_GRAY;
  std::vector<std::uint8_t> decoded(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, decoded.data(), 0, nullptr)) << image.message;

  for (std::size_t i = 0; i < img.size(); ++i) {
    // 17 spreads 16 levels over the whole byte, as 15 * 17 = 255. Level 3 gives 255 - 51 = 204.
    std::uint8_t eye = static_cast<std::uint8_t>(255 - 17 * img[i]);  // level 0 white, 15 black
    auto nibble = static_cast<std::uint8_t>(g4->body[i / 2]);
    // The even pixel is in the high half of the byte: levels 3 and 10 travel as 0x3a.
    std::uint8_t level = i % 2 ? nibble & 0xf : nibble >> 4;
    ASSERT_EQ(static_cast<std::uint8_t>(g8->body[i]), eye) << i;
    ASSERT_EQ(level, img[i]) << i;
    ASSERT_EQ(decoded[i], eye) << i;
  }
}

TEST_F(WebServerTest, UartOutputPagedFromAnIndexAndBounded) {
  std::string text;
  // The letters repeat every 26 bytes, so a page that starts a few bytes off differs from the
  // expected text. Byte 40 is 'O', for example.
  for (int i = 0; i < 100; ++i) text.push_back(static_cast<char>('A' + i % 26));
  hub.append_uart(text);

  json j = get_json("/uart?from=0");
  EXPECT_EQ(j["from"], 0);
  EXPECT_EQ(j["next"], 100);
  EXPECT_EQ(j["data"], text);
  j = get_json("/uart?from=40");
  EXPECT_EQ(j["from"], 40);
  EXPECT_EQ(j["data"], text.substr(40));
  // Asking from the very end is not an error: it is the normal poll of a reader that is up to
  // date, answered with no data and the same next.
  j = get_json("/uart?from=100");
  EXPECT_EQ(j["data"], "");
  EXPECT_EQ(j["next"], 100);
  j = get_json("/uart?from=5000");
  EXPECT_EQ(j["next"], 100) << "a reader ahead of the output is told where it is";

  // One reply holds at most kMaxUartReply bytes; the next page goes on from there.
  hub.append_uart(std::string(WebServer::kMaxUartReply + 10, 'x'));
  // The stream is now 100 + kMaxUartReply + 10 bytes long, so this page is cut at the limit and
  // the following one holds the 10 bytes left over.
  j = get_json("/uart?from=100");
  EXPECT_EQ(j["data"].get<std::string>().size(), WebServer::kMaxUartReply);
  std::uint64_t next = j["next"];
  EXPECT_EQ(next, 100 + WebServer::kMaxUartReply);
  j = get_json("/uart?from=" + std::to_string(next));
  EXPECT_EQ(j["data"], "xxxxxxxxxx");

  // The ring keeps the latest kUartKept bytes: a late reader starts at the oldest kept.
  hub.append_uart(std::string(WebHub::kUartKept, 'y'));
  j = get_json("/uart?from=0");
  // The from in the answer is larger than the one asked for; that is how a reader learns that it
  // missed the bytes between.
  EXPECT_EQ(j["from"], hub.uart_next() - WebHub::kUartKept);
}

TEST_F(WebServerTest, UartOutputKeepsEveryByteValue) {
  // All 256 values, among them NUL, control characters and bytes from 0x80 up, which are not valid
  // UTF-8 when copied into JSON as they are.
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  hub.append_uart(bytes);
  json j = get_json("/uart?from=0");
  // One character per byte, its code the byte's value (as JavaScript's charCodeAt sees it).
  std::string utf8 = j["data"];
  std::string back;
  // Undoes UTF-8 by hand: below 0x80 a byte is itself, above it two bytes carry one value. 0xe9
  // arrives as c3 a9, and 3 << 6 | 0x29 is 0xe9 again.
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      back.push_back(static_cast<char>(c));
    } else {
      ASSERT_LT(i + 1, utf8.size());
      back.push_back(static_cast<char>((c & 0x1f) << 6 | (static_cast<unsigned char>(utf8[++i]) & 0x3f)));
    }
  }
  EXPECT_EQ(back, bytes);
}

TEST_F(WebServerTest, PostedUartBytesReachTheConsoleInputBounded) {
  // The explicit length is needed because the text holds a NUL, at which a plain literal would
  // end.
  EXPECT_EQ(post("/uart", std::string("1\r\x00\xff", 4), "application/octet-stream"), 204);
  std::string got;
  hub.take_uart_input(got, 100);
  EXPECT_EQ(got, std::string("1\r\x00\xff", 4));

  struct Case {
    std::string body;
    const char* type;
    int status;
  };
  // Two limits apply. A post over kMaxUartPost but within kMaxBody is a bad request, 400; one over
  // kMaxBody is too large for any endpoint tried here, 413.
  const Case refused[] = {
      {"", "application/octet-stream", 400},
      {std::string(WebServer::kMaxUartPost + 1, 'a'), "application/octet-stream", 400},
      {std::string(WebServer::kMaxBody + 1, 'a'), "application/octet-stream", 413},
      {"abc", "text/plain", 415},  // what another site's form could send
  };
  for (const Case& c : refused) EXPECT_EQ(post("/uart", c.body, c.type), c.status) << c.body.size();
  got.clear();
  hub.take_uart_input(got, 1 << 20);
  EXPECT_EQ(got, "") << "refused bytes went nowhere";

  // The pending input is bounded; a full queue refuses until the engine takes some.
  std::string chunk(WebServer::kMaxUartPost, 'k');
  // A post is taken whole or refused whole, so accepted grows in steps of kMaxUartPost. The exact
  // match below holds because kMaxUartInput is a multiple of that step; keep it so when changing
  // either.
  std::size_t accepted = 0;
  while (post("/uart", chunk, "application/octet-stream") == 204) accepted += chunk.size();
  EXPECT_EQ(accepted, WebHub::kMaxUartInput);
  EXPECT_EQ(post("/uart", "z", "application/octet-stream"), 503);
  // Taking 10 bytes is enough for the one-byte post that was refused a moment ago.
  hub.take_uart_input(got, 10);
  EXPECT_EQ(post("/uart", "z", "application/octet-stream"), 204);
}

TEST_F(WebServerTest, ValidInputsReachTheQueueInOrder) {
  // The values sit on the edges of the valid ranges: x 0 and 319, y 0 and 239, key codes 0 and 15.
  // The last post swaps the JSON members, whose order must not matter.
  EXPECT_EQ(post("/touch", R"({"x":0,"y":239,"down":true})"), 204);
  EXPECT_EQ(post("/touch", R"({"x":319,"y":0,"down":false})"), 204);
  EXPECT_EQ(post("/key", R"({"code":15,"down":true})"), 204);
  EXPECT_EQ(post("/key", R"({"code":0,"down":false})"), 204);
  EXPECT_EQ(post("/button", R"({"which":"left","down":true})"), 204);
  EXPECT_EQ(post("/button", R"({"down":false,"which":"right"})"), 204);
  std::vector<Input> in = queued();
  // Fatal, because the lines below index the vector.
  ASSERT_EQ(in.size(), 6u);
  // std::get throws if the entry holds another input type, so these lines also check which
  // endpoint made which kind of input.
  auto t0 = std::get<TouchInput>(in[0]), t1 = std::get<TouchInput>(in[1]);
  EXPECT_EQ(std::tie(t0.x, t0.y, t0.down), std::make_tuple(0, 239, true));
  EXPECT_EQ(std::tie(t1.x, t1.y, t1.down), std::make_tuple(319, 0, false));
  auto k0 = std::get<KeyInput>(in[2]), k1 = std::get<KeyInput>(in[3]);
  EXPECT_EQ(std::tie(k0.code, k0.down), std::make_tuple(15, true));
  EXPECT_EQ(std::tie(k1.code, k1.down), std::make_tuple(0, false));
  auto b0 = std::get<ButtonInput>(in[4]), b1 = std::get<ButtonInput>(in[5]);
  EXPECT_EQ(std::tie(b0.right, b0.down), std::make_tuple(false, true));
  EXPECT_EQ(std::tie(b1.right, b1.down), std::make_tuple(true, false));
}

TEST_F(WebServerTest, InvalidInputsAreRefusedAndNeverQueued) {
  struct Case {
    const char* path;
    std::string body;
    int status;
  };
  // Besides plain range errors, these rows catch silent conversions: 10.5 would truncate to 10,
  // 4294967296 is 2^32 and would become 0 in 32 bits, and 18446744073709551615 would turn into -1
  // when read as signed. Missing, extra and wrongly typed members are refused as well, and so is a
  // body that is no object.
  const Case cases[] = {
      {"/touch", R"({"x":320,"y":0,"down":true})", 400},
      {"/touch", R"({"x":-1,"y":0,"down":true})", 400},
      {"/touch", R"({"x":0,"y":240,"down":true})", 400},
      {"/touch", R"({"x":10.5,"y":0,"down":true})", 400},
      {"/touch", R"({"x":"10","y":0,"down":true})", 400},
      {"/touch", R"({"x":18446744073709551615,"y":0,"down":true})", 400},
      {"/touch", R"({"x":4294967296,"y":0,"down":true})", 400},
      {"/touch", R"({"x":1,"y":1,"down":1})", 400},
      {"/touch", R"({"x":1,"y":1})", 400},
      {"/touch", R"({"x":1,"y":1,"down":true,"extra":0})", 400},
      {"/touch", R"([1,1,true])", 400},
      {"/touch", "{\"x\":1,", 400},
      {"/key", R"({"code":16,"down":true})", 400},
      {"/key", R"({"code":-1,"down":true})", 400},
      {"/key", R"({"code":null,"down":true})", 400},
      {"/key", R"({"code":3,"down":"yes"})", 400},
      {"/key", R"({"code":3})", 400},
      {"/button", R"({"which":"middle","down":true})", 400},
      {"/button", R"({"which":"LEFT","down":true})", 400},
      {"/button", R"({"which":0,"down":true})", 400},
      {"/button", R"({"which":"left"})", 400},
      {"/button", "", 400},
      {"/key", std::string(WebServer::kMaxBody + 1, ' '), 413},
  };
  // The body is cut to 60 characters in the message because the last row is longer than kMaxBody.
  for (const Case& c : cases) EXPECT_EQ(post(c.path, c.body), c.status) << c.path << " " << c.body.substr(0, 60);
  // JSON only: a cross-site form or beacon cannot send it without asking first.
  EXPECT_EQ(post("/key", R"({"code":3,"down":true})", "text/plain"), 415);
  EXPECT_EQ(post("/key", R"({"code":3,"down":true})", "application/x-www-form-urlencoded"), 415);
  // One check for the whole list: a row that answered 400 but still queued its input would show
  // here.
  EXPECT_TRUE(queued().empty());
}

TEST_F(WebServerTest, InputQueueIsBounded) {
  for (std::size_t i = 0; i < WebHub::kMaxInputs; ++i)
    ASSERT_EQ(post("/key", R"({"code":1,"down":true})"), 204) << i;
  EXPECT_EQ(post("/key", R"({"code":2,"down":true})"), 503);
  // Keys and touches share one queue and one limit, so a queue full of keys refuses a touch as
  // well.
  EXPECT_EQ(post("/touch", R"({"x":1,"y":1,"down":true})"), 503);
  std::vector<Input> in = queued();
  ASSERT_EQ(in.size(), WebHub::kMaxInputs);
  // The refused post had code 2: it neither got in nor pushed out an older input.
  for (const Input& i : in) EXPECT_EQ(std::get<KeyInput>(i).code, 1);
  EXPECT_EQ(post("/key", R"({"code":2,"down":true})"), 204) << "room again once the engine drained it";
}

TEST_F(WebServerTest, AudioFromAFrameIndexAsLittleEndianStereo) {
  auto r = cli->Get("/audio");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_TRUE(r->body.empty());
  // The rate is given even with no audio so far, so a listener can set itself up before the first
  // sound.
  EXPECT_EQ(r->get_header_value("X-Audio-Rate"), "31250");

  // Three frames with a different value in each channel, up to both ends of the 16-bit range, so
  // swapped channels, swapped bytes or a lost sign would show.
  std::vector<soc::AudioFrame> frames = {{1, -1}, {0x1234, -0x1234}, {32767, -32768}};
  hub.append_audio(frames.data(), frames.size(), 31250);
  r = cli->Get("/audio?from=1");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get_header_value("X-Audio-From"), "1");
  EXPECT_EQ(r->get_header_value("X-Audio-Next"), "3");
  // Frames 1 and 2, left before right, low byte first. 0x1234 is 34 12, -0x1234 is 0xedcc and so
  // cc ed, 32767 is ff 7f and -32768 is 00 80.
  const std::string expect = {'\x34', '\x12', '\xcc', '\xed', '\xff', '\x7f', '\x00', '\x80'};
  EXPECT_EQ(r->body, expect);

  // Without `from` a new listener starts at the present, not at the backlog.
  r = cli->Get("/audio");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->body.empty());
  EXPECT_EQ(r->get_header_value("X-Audio-Next"), "3");
}

TEST_F(WebServerTest, AudioRingDropsTheOldestInsteadOfGrowing) {
  // A quarter of the ring per block: six blocks overfill it by two, so the oldest two must be gone
  // and the first index kept is the total minus kAudioKept.
  std::vector<soc::AudioFrame> block(WebHub::kAudioKept / 4);
  for (std::size_t i = 0; i < block.size(); ++i) block[i].left = static_cast<std::int16_t>(i);
  for (int i = 0; i < 6; ++i) hub.append_audio(block.data(), block.size(), 31250);
  std::uint64_t total = 6 * block.size();
  EXPECT_EQ(hub.audio_next(), total);
  // Asking the hub directly, with no limit on the count, shows what it keeps apart from the
  // server's own limit on a reply.
  AudioSlice all = hub.audio_from(0, SIZE_MAX);
  EXPECT_EQ(all.frames.size(), WebHub::kAudioKept);
  EXPECT_EQ(all.from, total - WebHub::kAudioKept);

  auto r = cli->Get("/audio?from=0");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get_header_value("X-Audio-From"), std::to_string(total - WebHub::kAudioKept));
  // Four bytes per frame: two channels of 16 bits.
  EXPECT_EQ(r->body.size(), 4 * WebServer::kMaxAudioReply) << "one reply is bounded too";
}

TEST_F(WebServerTest, MalformedQueryParametersAreRefused) {
  // With a frame to hand out, a server that ignored a bad /frame parameter would answer 200,
  // clearly different from the 400 wanted.
  hub.publish_frame(picture(0));
  // A number must be whole, unsigned and fit 64 bits: 99999999999999999999 is above 2^64, and 1x
  // has something left over. Unknown names and a parameter given twice are refused instead of
  // ignored.
  for (const char* path : {"/uart?from=-1", "/uart?from=abc", "/uart?from=", "/uart?from=1&from=2",
                           "/uart?from=99999999999999999999", "/uart?start=1", "/audio?from=1x",
                           "/frame?format=jpeg", "/frame?since=x", "/frame?format=png&format=gray8",
                           "/frame?scale=2"}) {
    auto r = cli->Get(path);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 400) << path;
  }
}

TEST_F(WebServerTest, ForeignHostOrOriginIsRefusedBeforeAnyEffect) {
  // A name rebound to 127.0.0.1, or another site's page posting through the browser.
  auto r = cli->Get("/state", {{"Host", "attacker.example:" + std::to_string(server.port())}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  r = cli->Post("/key", {{"Origin", "http://attacker.example"}}, R"({"code":1,"down":true})", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  // Browsers send the word null for pages without an origin of their own, such as sandboxed
  // frames, so it must not count as a missing header.
  r = cli->Post("/key", {{"Origin", "null"}}, R"({"code":1,"down":true})", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  EXPECT_TRUE(queued().empty());

  // The counterpart: the server's own origin and the name localhost, each with the right port,
  // must pass, or the page could not work.
  std::string self = "http://127.0.0.1:" + std::to_string(server.port());
  r = cli->Post("/key", {{"Origin", self}}, R"({"code":1,"down":true})", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 204) << "the page itself";
  r = cli->Get("/state", {{"Host", "localhost:" + std::to_string(server.port())}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

// Connects a plain TCP socket to addr:port; true when someone accepts.
bool accepts(const char* addr, int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, addr, &sa.sin_addr);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  ::close(fd);
  return ok;
}

TEST_F(WebServerTest, ListensOnLoopbackAddressOneOnly) {
  // Shows first that the probe can succeed, so that the refusal below means something.
  EXPECT_TRUE(accepts("127.0.0.1", server.port()));
  // All of 127/8 is this host: a server bound to every address would answer here too.
  EXPECT_FALSE(accepts("127.0.0.2", server.port()));
}

TEST_F(WebServerTest, ATakenPortIsRefusedNotShared) {
  WebHub other_hub;
  // Its page text differs from the first server's, so the last check can tell which of the two
  // answered.
  WebServer other(other_hub, "other");
  std::string error;
  EXPECT_FALSE(other.start(server.port(), &error));
  EXPECT_NE(error.find("127.0.0.1:" + std::to_string(server.port())), std::string::npos) << error;
  EXPECT_NE(error.find("in use"), std::string::npos) << error;
  auto r = cli->Get("/");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, embedded_page()) << "the first server still has the port";
}

TEST_F(WebServerTest, RunControlsReachTheSinkOnlyWhenValid) {
  // The request is valid, so the 503 comes from the missing sink and not from the body.
  EXPECT_EQ(post("/run", R"({"action":"pause"})"), 503) << "nobody takes controls yet";
  std::vector<Control> got;
  hub.set_control_sink([&](const Control& c) { got.push_back(c); });
  struct Case {
    const char* path;
    const char* body;
    int status;
  };
  // The rows answered 204 are, in this order, what the sink must have received. Each action is
  // tied to its path: stop is fine for /record but not for /run, and pause the other way round.
  const Case cases[] = {
      {"/run", R"({"action":"pause"})", 204},    {"/run", R"({"action":"resume"})", 204},
      {"/run", R"({"action":"restart"})", 204},  {"/speed", R"({"speed":2})", 204},
      {"/speed", R"({"speed":"max"})", 204},     {"/speed", R"({"speed":0.5})", 204},
      {"/record", R"({"action":"start"})", 204}, {"/record", R"({"action":"stop"})", 204},
      {"/run", R"({"action":"stop"})", 400},     {"/run", R"({"action":1})", 400},
      {"/run", R"({})", 400},                    {"/speed", R"({"speed":0})", 400},
      {"/speed", R"({"speed":-1})", 400},        {"/speed", R"({"speed":1000001})", 400},
      {"/speed", R"({"speed":"fast"})", 400},    {"/record", R"({"action":"pause"})", 400},
      {"/record", R"({"action":"start","x":1})", 400},
  };
  for (const Case& c : cases) EXPECT_EQ(post(c.path, c.body), c.status) << c.path << " " << c.body;
  EXPECT_EQ(post("/run", R"({"action":"pause"})", "text/plain"), 415);
  hub.set_control_sink(nullptr);  // under the hub's lock: what the sink took is ours to read
  ASSERT_EQ(got.size(), 8u);
  // Parallel to the 204 rows above. A new accepted row needs an entry here, the new count in the
  // ASSERT, and perhaps other indices in the speed checks below.
  const Control::Kind kinds[] = {Control::Pause, Control::Resume,      Control::Restart,   Control::Speed,
                                 Control::Speed, Control::Speed,       Control::RecordStart, Control::RecordStop};
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].kind, kinds[i]) << i;
  EXPECT_DOUBLE_EQ(got[3].speed, 2);
  EXPECT_DOUBLE_EQ(got[4].speed, 0) << "max: as fast as the host can";
  EXPECT_DOUBLE_EQ(got[5].speed, 0.5);
}

// The page is held to the command line's speeds: a speed too small to pace
// by would make the engine's wait endless.
TEST_F(WebServerTest, SpeedIsTakenWithinTheCommandLinesBoundsOnly) {
  std::vector<Control> got;
  hub.set_control_sink([&](const Control& c) { got.push_back(c); });
  struct Case {
    // Kept as text so that the number reaches the JSON exactly as written, without a round trip
    // through double.
    const char* speed;
    int status;
  };
  // Both bounds are inclusive: 0.001 and 1000000 pass, while 0.000999 and 1000000.5, just outside
  // them, do not. 5e-324 is the smallest positive double, so a check for more than zero would not
  // be enough.
  const Case cases[] = {{"0.001", 204}, {"0.0015", 204}, {"1000000", 204}, {"1e-9", 400}, {"5e-324", 400},
                        {"0.000999", 400}, {"1000000.5", 400}, {"1e308", 400}, {"-0.001", 400}};
  std::vector<double> taken;
  for (const Case& c : cases) {
    EXPECT_EQ(post("/speed", std::string(R"({"speed":)") + c.speed + "}"), c.status) << c.speed;
    // Only accepted rows are converted: std::stod may throw for a value as tiny as 5e-324.
    if (c.status == 204) taken.push_back(std::stod(c.speed));
  }
  hub.set_control_sink(nullptr);  // under the hub's lock: what the sink took is ours to read
  ASSERT_EQ(got.size(), taken.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_DOUBLE_EQ(got[i].speed, taken[i]) << i;
}

TEST_F(WebServerTest, MicrophoneSamplesReachTheHubAsSentAndOldOnesGiveWay) {
  // Three 16-bit samples, low byte first: 01 00 is 1, ff 7f is 32767 and 00 80 is -32768.
  const std::string le = {'\x01', '\x00', '\xff', '\x7f', '\x00', '\x80'};
  EXPECT_EQ(post("/mic", le, "application/octet-stream"), 204);
  std::vector<std::int16_t> got;
  hub.take_mic(got);
  EXPECT_EQ(got, (std::vector<std::int16_t>{1, 32767, -32768}));
  EXPECT_EQ(post("/mic", "abc", "application/octet-stream"), 400) << "half a sample";
  EXPECT_EQ(post("/mic", "", "application/octet-stream"), 400);
  EXPECT_EQ(post("/mic", "ab", "application/json"), 415);
  // Exactly kMaxBody bytes, which is still allowed, makes kMaxBody / 2 samples. The loop sends
  // about twice what the hub keeps, and each post must get 204: unlike /uart, a full buffer does
  // not refuse.
  std::string block(WebServer::kMaxBody, '\0');
  for (std::size_t i = 0; i < 2 * WebHub::kMicKept / (WebServer::kMaxBody / 2); ++i)
    ASSERT_EQ(post("/mic", block, "application/octet-stream"), 204);
  got.clear();
  hub.take_mic(got);
  EXPECT_EQ(got.size(), WebHub::kMicKept) << "a backlog is bounded";
}

TEST_F(WebServerTest, TheLastRecordingIsServedAsAGifDownload) {
  auto r = cli->Get("/recording.gif");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
  // The second recording replaces the first, and its number, 2, appears both in the download's
  // file name and as record.ready in the state.
  hub.publish_recording("GIF89a-one");
  hub.publish_recording("GIF89a-two");
  r = cli->Get("/recording.gif");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "image/gif");
  EXPECT_EQ(r->body, "GIF89a-two");
  EXPECT_NE(r->get_header_value("Content-Disposition").find("s3cev40-2.gif"), std::string::npos);
  hub.publish_state({});
  EXPECT_EQ(get_json("/state")["record"]["ready"], 2);
}

TEST_F(WebServerTest, ConsoleOutputCarriesTheTimeEachLineBegan) {
  // Each pair is the index of a line's first byte and its time. The index counts from the start of
  // the stream, not of this call: "one\ntwo\n" is 8 bytes, so "three" begins at 8 although it
  // comes in the second call.
  hub.append_uart("one\ntw", {{0, 1.5}, {4, 2.25}});
  hub.append_uart("o\nthree", {{8, 3.0}});
  // Byte 5 is the w in "two", in the line that began at 4; that line's time is included so that
  // the partial line can still be labelled.
  json j = get_json("/uart?from=5");
  EXPECT_EQ(j["data"], "wo\nthree");
  EXPECT_EQ(j["lines"], (json{{4, 2.25}, {8, 3.0}})) << "the line holding byte 5, then the one begun after";
  j = get_json("/uart?from=0");
  EXPECT_EQ(j["lines"].size(), 3u);
}

// The event stream of a page, read until `enough` says so or 5 s pass.
std::string events(int port, const std::function<bool(const std::string&)>& enough) {
  httplib::Client c(WebServer::kHost, port);
  c.set_read_timeout(5);
  std::string got;
  // The receiver runs for each piece that arrives. A piece need not end where an event ends, so
  // the test is put to all the text gathered so far; returning false ends the request.
  c.Get("/events?uart=0", [&](const char* data, std::size_t n) {
    got.append(data, n);
    return !enough(got);
  });
  return got;
}

TEST_F(WebServerTest, EventsPushTheFrameTheConsoleAndTheState) {
  board::LcdPanel::Image img = picture(4);
  hub.publish_frame(img, 1.25, 7);
  hub.append_uart("Hola\n", {{0, 1.0}});
  StateSnapshot s;
  s.time = 1.5;
  s.fatal = "*** ERROR FATAL: ejecutando isr_UNDEF_dummy";
  hub.publish_state(s);
  std::string got = events(server.port(), [](const std::string& g) {
    return g.find("event: frame") != std::string::npos && g.find("event: uart") != std::string::npos &&
           g.find("event: state") != std::string::npos;
  });
  // Takes the first event of this name out of the stream: from after "data: ", 6 characters, up to
  // the blank line that ends an event. Returns null if there is none.
  auto data_of = [&](const char* name) {
    std::size_t at = got.find(std::string("event: ") + name + "\ndata: ");
    if (at == std::string::npos) return json();
    at = got.find("data: ", at) + 6;
    return json::parse(got.substr(at, got.find("\n\n", at) - at));
  };
  json f = data_of("frame"), u = data_of("uart"), st = data_of("state");
  EXPECT_EQ(f["n"], 1);
  EXPECT_DOUBLE_EQ(f["t"].get<double>(), 1.25);
  EXPECT_EQ(f["changes"], 7);
  EXPECT_EQ(f["gray4"], base64(gray4(img)));
  EXPECT_EQ(u["data"], "Hola\n");
  EXPECT_DOUBLE_EQ(st["time"].get<double>(), 1.5);
  EXPECT_EQ(st["fatal"], s.fatal);

  // A new picture comes on the open stream as soon as it is published.
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    hub.publish_frame(picture(9), 2.0, 8);
  });
  got = events(server.port(), [](const std::string& g) { return g.find("\"n\":2") != std::string::npos; });
  later.join();
  EXPECT_NE(got.find("\"n\":2"), std::string::npos);
}

TEST_F(WebServerTest, ANewEventStreamTakesOverTheOldestWhichIsToldSo) {
  const std::size_t n = WebServer::kMaxStreams;
  std::vector<std::thread> readers;
  // Sized for all readers before the first thread starts and never resized, because the threads
  // hold references into it.
  std::vector<std::string> got(n + 1);
  std::vector<std::atomic<bool>> ended(n + 1);
  std::mutex mu;
  std::atomic<bool> done{false};
  // Each reader has a client of its own, since an open stream occupies its connection. i is copied
  // into the callback, the rest is shared by reference, so the threads must be joined before this
  // test returns.
  auto read = [&](std::size_t i) {
    httplib::Client c(WebServer::kHost, server.port());
    c.Get("/events", [&, i](const char* data, std::size_t len) {
      std::lock_guard<std::mutex> l(mu);
      got[i].append(data, len);
      // Looked at only when data arrives, so an idle stream does not notice done by itself.
      return !done;
    });
    // Set once the request is over, when everything the stream sent is already in got; the check
    // for "taken" relies on that.
    ended[i] = true;
  };
  auto has = [&](std::size_t i, const char* what) {
    std::lock_guard<std::mutex> l(mu);
    return got[i].find(what) != std::string::npos;
  };
  // Polls for up to 300 * 10 ms = 3 s and returns as soon as the condition holds.
  auto wait = [](const std::function<bool()>& pred) {
    for (int i = 0; i < 300 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return pred();
  };
  // One after the other, so that the first is the oldest.
  for (std::size_t i = 0; i < n; ++i) {
    readers.emplace_back(read, i);
    // Waiting for the first state proves that stream i is open before i + 1 starts.
    ASSERT_TRUE(wait([&] { return has(i, "event: state"); })) << i;
  }
  readers.emplace_back(read, n);
  EXPECT_TRUE(wait([&] { return has(n, "event: state"); })) << "the new page gets its stream";
  EXPECT_TRUE(wait([&] { return ended[0].load(); })) << "the oldest gave way";
  EXPECT_TRUE(has(0, "event: taken")) << "and was told why";
  for (std::size_t i = 1; i <= n; ++i) EXPECT_FALSE(ended[i]) << i;
  EXPECT_EQ(cli->Get("/state")->status, 200) << "requests still get through";
  // Must come before the append: a stream woken while done was still false would go on reading,
  // and join could wait for data that never comes.
  done = true;
  hub.append_uart("wake");  // each stream writes, sees it is done, and ends
  for (std::thread& t : readers) t.join();
}

TEST(WebServerLifetime, StopsAndFreesThePort) {
  WebHub hub;
  int port = 0;
  {
    // The inner scope ends the server's life. The client is declared after it and so closes its
    // connection first; the port number is copied out for the second server.
    WebServer s(hub, "one");
    ASSERT_TRUE(s.start(0));
    port = s.port();
    httplib::Client c(WebServer::kHost, port);
    auto r = c.Get("/");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "one");
  }
  WebServer again(hub, "two");
  std::string error;
  ASSERT_TRUE(again.start(port, &error)) << error;
  httplib::Client c(WebServer::kHost, port);
  auto r = c.Get("/");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "two");
  // Port numbers end at 65535. 70000 must fail rather than wrap to 70000 - 65536 = 4464 in 16
  // bits.
  EXPECT_FALSE(WebServer(hub).start(70000, &error));
}

}  // namespace
}  // namespace sim::host::web
