// The web server against misbehaving clients on raw sockets: bodies it will
// not read are refused at once and their connections closed, idle and
// half-sent connections neither starve the page nor stay for ever, nor do
// stalled bodies or replies nobody reads hold its workers, a client's
// connections are bounded, and the Host header is read as HTTP defines it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "host/web/server.h"

namespace sim::host::web {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A plain TCP connection to the server.
class Raw {
 public:
  // The connect result is stored, not asserted, because a constructor cannot use the fatal test
  // macros; a test that cares asks connected().
  explicit Raw(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  }
  ~Raw() { ::close(fd_); }
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;

  bool connected() const { return connected_; }
  // MSG_NOSIGNAL turns a write to a connection the server has closed into an error return instead
  // of a SIGPIPE that would end the test program. A partial write counts as failure.
  bool send(const std::string& s) { return ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size()); }
  // Everything until the server closes, or what came before `patience` ran out.
  std::string read_to_close(std::chrono::milliseconds patience) {
    std::string got;
    auto until = Clock::now() + patience;
    for (;;) {
      // The time left is worked out anew each round, so patience bounds the whole call and a
      // server sending small pieces cannot stretch it.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      pollfd p{fd_, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return got;
      char buf[4096];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      // Zero is an orderly close and a negative result an error such as a reset; both are recorded
      // as closed. A timeout returns above without setting the flag.
      if (n <= 0) {
        closed_ = true;
        return got;
      }
      got.append(buf, static_cast<std::size_t>(n));
    }
  }
  // One read's worth, waiting at most `patience` for it.
  std::string read_once(std::chrono::milliseconds patience) {
    // A single recv, unlike read_to_close, so the caller can tell what had arrived together. An
    // empty result means either a timeout or a close.
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(patience.count())) <= 0) return {};
    char buf[65536];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) closed_ = true;
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  }
  // True once the server has closed its side.
  bool closed_by_server(std::chrono::milliseconds patience) {
    // Data still waiting is read and thrown away, so a reply must be fetched before this call.
    // While the connection stays open, the call lasts the full patience.
    read_to_close(patience);
    return closed_;
  }

 private:
  int fd_ = -1;
  bool connected_ = false, closed_ = false;
};

// "HTTP/1.1 " takes 9 characters and the code the next 3, hence the minimum of 12. An empty or
// foreign reply gives -1, which matches no expected status.
int status_of(const std::string& reply) {
  if (reply.rfind("HTTP/1.1 ", 0) != 0 || reply.size() < 12) return -1;
  return std::stoi(reply.substr(9, 3));
}

// Each test calls start() itself because the limits differ between tests. The hub is declared
// before the server and so outlives it, as the server refers to the hub.
class WebHardeningTest : public ::testing::Test {
 protected:
  void start(HttpLimits limits) {
    server = std::make_unique<WebServer>(hub, "page", limits);
    std::string error;
    ASSERT_TRUE(server->start(0, &error)) << error;
    // Port 0 lets the system pick a free port, so the real number is known only after start() and
    // the Host line must be built from it.
    port = server->port();
    host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  }
  // A fresh client's GET, as the page's next poll or click would make it.
  int page_get(const char* path) {
    // A new client for each call means a new TCP connection, so this also tests whether the server
    // still accepts. No answer gives -1.
    httplib::Client c(WebServer::kHost, port);
    c.set_connection_timeout(2);
    c.set_read_timeout(2);
    auto r = c.Get(path);
    return r ? r->status : -1;
  }

  WebHub hub;
  std::unique_ptr<WebServer> server;
  int port = 0;
  std::string host;
};

TEST_F(WebHardeningTest, BodiesWithoutAUsableLengthAreRefusedAtOnceAndTheConnectionClosed) {
  HttpLimits l;
  l.body_timeout = 30s;  // a server that waited for these bodies would not answer within the test
  start(l);
  const std::string json = "Content-Type: application/json\r\n";
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  // A missing, malformed or contradictory length gives 400, and a well-formed but excessive one
  // gives 413. The chunk size is hexadecimal: 40000000 announces 1 GiB, of which only four bytes
  // are sent.
  const Case cases[] = {
      {"POST without length or body", "POST /key HTTP/1.1\r\n" + host + json + "\r\n", 400},
      {"chunked POST of a large body", "POST /uart HTTP/1.1\r\n" + host +
                                           "Content-Type: application/octet-stream\r\n"
                                           "Transfer-Encoding: chunked\r\n\r\n40000000\r\nkkkk",
       400},
      {"chunked GET", "GET /state HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n", 400},
      {"a gigabyte announced", "POST /uart HTTP/1.1\r\n" + host +
                                   "Content-Type: application/octet-stream\r\nContent-Length: 1000000000\r\n\r\nkk",
       413},
      {"two lengths", "POST /key HTTP/1.1\r\n" + host + json + "Content-Length: 5\r\nContent-Length: 6\r\n\r\n", 400},
      {"a length that is no number", "POST /key HTTP/1.1\r\n" + host + json + "Content-Length: 12abc\r\n\r\n", 400},
      {"a body on a GET", "GET /state HTTP/1.1\r\n" + host + "Content-Length: 3\r\n\r\nabc", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Raw raw(port);
    ASSERT_TRUE(raw.connected());
    ASSERT_TRUE(raw.send(c.request));
    // Five seconds is well below the 30 s body timeout, so a status within it shows that the
    // server did not wait for the rest of the body.
    std::string reply = raw.read_to_close(5s);
    EXPECT_EQ(status_of(reply), c.status) << reply;
    EXPECT_TRUE(raw.closed_by_server(1s)) << "the unread body must not be taken for the next request";
  }
  std::vector<Input> in;
  // Both hub queues are drained to show that none of the refused requests left a key or console
  // byte behind.
  hub.take_inputs(in);
  std::string typed;
  hub.take_uart_input(typed, 1 << 20);
  EXPECT_TRUE(in.empty());
  EXPECT_EQ(typed, "");
  EXPECT_EQ(page_get("/state"), 200);
}

TEST_F(WebHardeningTest, HostNamesAreCaseInsensitiveAndThereIsOneHost) {
  start({});
  std::string p = std::to_string(port);
  struct Case {
    std::string headers;
    int status;
  };
  // Letter case does not matter, but a repeated Host is refused with 400 even when both lines
  // agree, as is a missing one. A single Host with the wrong port gets 403 instead.
  const Case cases[] = {
      {"Host: LOCALHOST:" + p + "\r\n", 200},
      {"Host: LocalHost:" + p + "\r\n", 200},
      {"Host: 127.0.0.1:" + p + "\r\nOrigin: HTTP://LOCALHOST:" + p + "\r\n", 200},
      {"Host: 127.0.0.1:" + p + "\r\nHost: 127.0.0.1:" + p + "\r\n", 400},
      {"Host: 127.0.0.1:" + p + "\r\nHost: attacker.example\r\n", 400},
      {"", 400},
      {"Host: localhost:" + std::to_string(port + 1) + "\r\n", 403},
      {"Host: 127.0.0.1:" + p + "\r\nOrigin: http://localhost:" + p + "\r\nOrigin: http://a.example\r\n", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    Raw raw(port);
    // Connection: close makes the server hang up after its reply, so the read ends at once instead
    // of using up its patience.
    ASSERT_TRUE(raw.send("GET /state HTTP/1.1\r\n" + c.headers + "Connection: close\r\n\r\n"));
    EXPECT_EQ(status_of(raw.read_to_close(2s)), c.status);
  }
}

TEST_F(WebHardeningTest, HundredHalfOpenConnectionsNeitherStarveThePageNorStay) {
  HttpLimits l;
  // Two separate deadlines are set short enough to expire during the test: one for a request head
  // that has begun, one for a connection that has sent nothing.
  l.head_timeout = 300ms;
  l.idle_timeout = 600ms;
  start(l);
  std::vector<std::unique_ptr<Raw>> idle, half;
  for (int i = 0; i < 50; ++i) {
    idle.push_back(std::make_unique<Raw>(port));
    half.push_back(std::make_unique<Raw>(port));
    ASSERT_TRUE(half.back()->send("GET /state HTTP/1.1\r\n" + host));  // the blank line never comes
  }
  // Each request needs a new connection while the hundred others are held, so a server with all
  // its workers tied up would time out here.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(page_get("/state"), 200) << i;
  httplib::Client page(WebServer::kHost, port);
  page.set_read_timeout(2);
  auto r = page.Post("/key", R"({"code":5,"down":true})", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 204);

  // Each waits no longer than its deadline.
  for (auto& h : half) EXPECT_TRUE(h->closed_by_server(2s)) << "a half-sent head stays open";
  for (auto& i : idle) EXPECT_TRUE(i->closed_by_server(2s)) << "an idle connection stays open";
  // The Raw objects still hold their own ends open, so the count can reach zero only by the
  // server's doing.
  EXPECT_EQ(server->open_connections(), 0u);
}

TEST_F(WebHardeningTest, AnotherHostIsShownHowToReachTheBoardAndANameAllowedIsServed) {
  server = std::make_unique<WebServer>(hub, "page", HttpLimits{});
  server->allow_host("LocalHost:9000");  // a forward from another port
  ASSERT_TRUE(server->start(0));
  port = server->port();
  std::string p = std::to_string(port);
  auto ask = [&](const std::string& headers) {
    Raw raw(port);
    EXPECT_TRUE(raw.send("GET / HTTP/1.1\r\n" + headers + "Connection: close\r\n\r\n"));
    return raw.read_to_close(2s);
  };
  std::string page = ask("Host: localhost:9001\r\nAccept: text/html,*/*\r\n");
  EXPECT_EQ(status_of(page), 403);
  EXPECT_NE(page.find("text/html"), std::string::npos);
  for (const std::string& said :
       {"ssh -L " + p + ":127.0.0.1:" + p, "http://localhost:" + p + "/", std::string("--web-host localhost:9001")})
    EXPECT_NE(page.find(said), std::string::npos) << said << " in\n" << page;
  std::string hostile = ask("Host: <b>x</b>:1\r\nAccept: text/html\r\n");
  EXPECT_EQ(hostile.find("<b>"), std::string::npos) << "the name asked for is shown as text";
  EXPECT_NE(ask("Host: a.example\r\n").find("application/json"), std::string::npos) << "a script gets JSON";

  EXPECT_EQ(status_of(ask("Host: localhost:9000\r\n")), 200);
  EXPECT_EQ(status_of(ask("Host: localhost:9000\r\nOrigin: http://localhost:9000\r\n")), 200);
  EXPECT_EQ(status_of(ask("Host: localhost:" + p + "\r\n")), 200);
}

TEST(RequestEnd, AWorkerGetsARequestOnlyWhenItIsWhole) {
  const std::string head = "POST /key HTTP/1.1\r\nHost: h\r\n";
  struct Case {
    const char* what;
    std::string request, after;  // the request as far as it has come, and what follows it
    bool whole;
  };
  const Case cases[] = {
      {"a head on its way", "GET /state HTTP/1.1\r\nHost: h\r\n", "", false},
      {"a GET", "GET /state HTTP/1.1\r\nHost: h\r\n\r\n", "", true},
      {"a head of bare line feeds", "GET / HTTP/1.1\nHost: h\n\n", "GET", true},
      {"a body on its way", head + "Content-Length: 5\r\n\r\nab", "", false},
      {"a whole body", head + "content-length:  5 \r\n\r\nabcde", "", true},
      {"a whole body and the next request", head + "Content-Length: 2\r\n\r\nab", "GET / HTTP/1.1\r\n", true},
      {"chunked: refused unread", head + "Transfer-Encoding: chunked\r\n\r\n", "4\r\nabcd", true},
      {"two lengths: refused unread", head + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n", "ab", true},
      {"a length that is no number", head + "Content-Length: 2x\r\n\r\n", "ab", true},
      {"a length above the bound", head + "Content-Length: 4097\r\n\r\n", "ab", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t end = c.whole ? c.request.size() : std::string::npos;
    EXPECT_EQ(request_end(c.request + c.after, 0, 4096), end);
    EXPECT_EQ(request_end("xx" + c.request + c.after, 2, 4096), c.whole ? end + 2 : end) << "from an offset";
  }
}

TEST_F(WebHardeningTest, StalledBodiesHoldNoWorkerAndAreAnsweredAtTheirDeadline) {
  HttpLimits l;
  l.workers = 2;
  l.body_timeout = 600ms;
  start(l);
  std::vector<std::unique_ptr<Raw>> stalled;
  for (int i = 0; i < 40; ++i) {
    stalled.push_back(std::make_unique<Raw>(port));
    ASSERT_TRUE(stalled.back()->send("POST /key HTTP/1.1\r\n" + host +
                                     "Content-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"code\""));
  }
  // Well inside the bodies' deadline the page is served, by the same two workers.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(page_get("/state"), 200) << i;
  for (auto& s : stalled) {
    std::string reply = s->read_to_close(5s);
    EXPECT_EQ(status_of(reply), 408) << reply;
  }
  std::vector<Input> in;
  hub.take_inputs(in);
  EXPECT_TRUE(in.empty());
  EXPECT_EQ(server->open_connections(), 0u);
}

TEST_F(WebHardeningTest, RepliesNobodyReadsHoldNoWorker) {
  HttpLimits l;
  l.workers = 2;
  l.write_timeout = 30s;  // a worker that waited for these readers would not be back within the test
  start(l);
  std::vector<soc::AudioFrame> frames(WebHub::kAudioKept);
  hub.append_audio(frames.data(), frames.size(), 31250);
  // Each asks for many half-second stretches of sound and never reads: far
  // more than the sockets' buffers hold.
  std::string get = "GET /audio?from=0 HTTP/1.1\r\n" + host + "\r\n", many;
  for (int i = 0; i < 200; ++i) many += get;
  std::vector<std::unique_ptr<Raw>> deaf;
  for (int i = 0; i < 4; ++i) {
    deaf.push_back(std::make_unique<Raw>(port));
    ASSERT_TRUE(deaf.back()->send(many));
  }
  std::this_thread::sleep_for(200ms);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(page_get("/state"), 200) << i;
}

TEST_F(WebHardeningTest, AClientsConnectionsAreBoundedTheLongestWaitingGivesWay) {
  HttpLimits l;
  l.max_per_client = 8;
  start(l);
  std::vector<std::unique_ptr<Raw>> held;
  // These connections send nothing and are opened in order, so the front one has waited longest.
  for (std::size_t i = 0; i < l.max_per_client; ++i) held.push_back(std::make_unique<Raw>(port));
  // Every connection is seen before the next one comes.
  for (int i = 0; i < 100 && server->open_connections() < l.max_per_client; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(server->open_connections(), l.max_per_client);

  // This is the ninth connection under a limit of eight, so one of the held ones has to go before
  // it can be served.
  Raw fresh(port);
  ASSERT_TRUE(fresh.send("GET /state HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n"));
  EXPECT_EQ(status_of(fresh.read_to_close(2s)), 200) << "a new request is served";
  EXPECT_TRUE(held.front()->closed_by_server(1s)) << "the oldest waiting connection gave way";
  // Only one connection is given up for one newcomer; each of the others must stay open for the 50
  // ms it is watched.
  for (std::size_t i = 1; i < held.size(); ++i) EXPECT_FALSE(held[i]->closed_by_server(50ms)) << i;
  EXPECT_LE(server->open_connections(), l.max_per_client);
}

TEST_F(WebHardeningTest, KeptAliveAndPipelinedRequestsAreEachAnsweredInOneWrite) {
  start({});
  Raw raw(port);
  std::string get = "GET /state HTTP/1.1\r\n" + host + "\r\n";
  ASSERT_TRUE(raw.send(get));
  std::string first = raw.read_once(2s);
  ASSERT_EQ(status_of(first), 200) << first;
  // Head and body arrive together: the body is already in the first read.
  std::size_t head_end = first.find("\r\n\r\n");
  ASSERT_NE(head_end, std::string::npos);
  std::string body = first.substr(head_end + 4);
  EXPECT_FALSE(body.empty());
  EXPECT_EQ(body.front(), '{');
  EXPECT_EQ(body.back(), '}');

  // Two requests go out in one send. Dropping the last two characters of get removes its closing
  // blank line, so the extra header still belongs to the second request's head.
  ASSERT_TRUE(raw.send(get + get.substr(0, get.size() - 2) + "Connection: close\r\n\r\n"));
  std::string both = raw.read_to_close(2s);
  // Searching from position 1 skips the status line at the start, so a match is the second reply.
  std::size_t second = both.find("HTTP/1.1 200", 1);
  EXPECT_EQ(status_of(both), 200);
  EXPECT_NE(second, std::string::npos) << both;
}

}  // namespace
}  // namespace sim::host::web
