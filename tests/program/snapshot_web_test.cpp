// The page's time machine over HTTP: the board saved as a snapshot file and
// loaded back, a file of another kind refused with its reason, and the
// session's inputs as a script.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "harness.h"
#include "host/web/server.h"
#include "host/web/time_machine_link.h"

namespace {

using namespace harness;

class TimeMachinePage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start(0));
    h_.run_for(s(6));  // past the calibration, on the main screen
    serving_ = std::thread([this] {
      sim::Engine::Serve s;
      s.done = [this] { return done_.load(); };
      s.stay_on_stop = true;
      h_.engine().serve(s);
    });
  }
  void TearDown() override {
    done_ = true;
    h_.engine().quit();
    serving_.join();
    server_.stop();
  }
  httplib::Client client() {
    httplib::Client c("127.0.0.1", server_.port());
    c.set_read_timeout(20);
    return c;
  }

  Harness h_;
  sim::host::web::WebHub hub_;
  sim::host::web::WebServer server_{hub_};
  sim::host::web::TimeMachineLink link_{hub_, h_.engine()};
  std::atomic<bool> done_{false};
  std::thread serving_;
};

TEST_F(TimeMachinePage, SavesTheBoardAndGoesOnFromTheFile) {
  httplib::Client c = client();
  auto saved = c.Get("/snapshot");
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->status, 200);
  EXPECT_EQ(saved->body.rfind("S3CEV40 snapshot\n", 0), 0u);
  EXPECT_NE(saved->get_header_value("Content-Disposition").find(".snap\""), std::string::npos);

  auto loaded = c.Post("/snapshot", saved->body, "application/octet-stream");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->status, 204) << loaded->body;

  std::string cut = saved->body.substr(0, saved->body.size() - 100);
  auto refused = c.Post("/snapshot", cut, "application/octet-stream");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  EXPECT_NE(refused->body.find("truncated"), std::string::npos) << refused->body;
  auto wrong_type = c.Post("/snapshot", saved->body, "application/json");
  ASSERT_TRUE(wrong_type);
  EXPECT_EQ(wrong_type->status, 415);
}

TEST_F(TimeMachinePage, TheSessionIsAScriptOfItsInputs) {
  httplib::Client c = client();
  // A key held down, as the page's link presses it on the engine thread.
  h_.engine().post([this] { h_.board().keypad.press(0x6); });
  std::string script;
  for (int tries = 0; tries < 100 && script.find("key-down 6") == std::string::npos; ++tries) {
    auto r = c.Get("/session.txt");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    script = r->body;
  }
  EXPECT_NE(script.find("key-down 6\n"), std::string::npos) << script;
  EXPECT_NE(script.find(" quit\n"), std::string::npos) << script;
}

}  // namespace
