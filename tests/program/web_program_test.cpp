// s3cev40-sim with --web on the built image, driven and watched only through
// HTTP: the console banner, the panel, and the start-up calibration done by
// touches posted as the page posts them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "host/web/server.h"

extern char** environ;

namespace sim::host::web {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(120);  // wall time; only a broken run gets near it
constexpr const char* kBanner = "Emulador de latidos y pasos arrancado";

fs::path program() { return SIM_PROGRAM; }
fs::path image() { return FIRMWARE_ELF; }

class Program {
 public:
  explicit Program(std::vector<std::string> args) {
    err_path_ = fs::temp_directory_path() / ("web_program_test." + std::to_string(::getpid()) + "." +
                                             std::to_string(counter_++) + ".err");
    std::vector<std::string> argv_s = {program().string()};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (::posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Program() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    fs::remove(err_path_, ec);
  }

  bool started() const { return pid_ > 0; }
  std::string stderr_text() const {
    std::ifstream in(err_path_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The port of the "web: http://127.0.0.1:PORT/" line; 0 if it never came.
  int web_port() {
    static const std::regex line(R"(web: http://127\.0\.0\.1:([0-9]+)/)");
    for (auto until = Clock::now() + kPatience; Clock::now() < until && !has_exited();) {
      std::smatch m;
      std::string text = stderr_text();
      if (std::regex_search(text, m, line)) return std::stoi(m[1]);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
  }
  bool has_exited() {
    if (exited_) return true;
    int st = 0;
    if (::waitpid(pid_, &st, WNOHANG) == pid_) {
      exited_ = true;
      status_ = st;
    }
    return exited_;
  }
  // Exit status after waiting at most kPatience; -1 if it did not end.
  int wait() {
    for (auto until = Clock::now() + kPatience; Clock::now() < until;) {
      if (has_exited()) return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }
  int terminate() {
    if (!has_exited()) ::kill(pid_, SIGTERM);
    return wait();
  }

 private:
  static inline int counter_ = 0;
  pid_t pid_ = -1;
  fs::path err_path_;
  bool exited_ = false;
  int status_ = 0;
};

class WebProgramTest : public ::testing::Test {
 protected:
  // Starts the program headless, as fast as it goes, with the page on a free port.
  void start(std::vector<std::string> extra = {}, const char* speed = "max") {
    std::vector<std::string> args = {"--headless", "--speed", speed, "--serial", "none", "--web", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(image().string());
    sim = std::make_unique<Program>(args);
    ASSERT_TRUE(sim->started()) << program();
    int port = sim->web_port();
    ASSERT_GT(port, 0) << sim->stderr_text();
    cli = std::make_unique<httplib::Client>(WebServer::kHost, port);
    cli->set_connection_timeout(5);
    cli->set_read_timeout(10);
  }

  json state() {
    auto r = cli->Get("/state");
    if (!r || r->status != 200) return json();
    return json::parse(r->body);
  }
  // Polls until pred() holds; false after kPatience of wall time.
  bool eventually(const std::function<bool()>& pred) {
    for (auto until = Clock::now() + kPatience; Clock::now() < until;) {
      if (pred()) return true;
      if (sim->has_exited()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // Console output so far, paged as the page does.
  std::string uart() {
    for (;;) {
      auto r = cli->Get(("/uart?from=" + std::to_string(uart_next_)).c_str());
      if (!r || r->status != 200) return uart_text_;
      json j = json::parse(r->body);
      std::string data = j["data"];
      uart_text_ += data;
      uart_next_ = j["next"];
      if (data.empty()) return uart_text_;
    }
  }
  // Grey of a panel pixel, 255 white; -1 without a frame.
  int pixel(int x, int y) {
    auto r = cli->Get("/frame?format=gray8");
    if (!r || r->status != 200 || r->body.size() != 320u * 240u) return -1;
    return static_cast<unsigned char>(r->body[static_cast<std::size_t>(y * 320 + x)]);
  }
  double vtime() {
    json s = state();
    return s.is_object() ? s["time"].get<double>() : -1;
  }
  // Press at (x, y) for `hold` seconds of virtual time, as a held mouse button does.
  void touch(int x, int y, double hold) {
    double t0 = vtime();
    auto down = cli->Post("/touch", json{{"x", x}, {"y", y}, {"down", true}}.dump(), "application/json");
    ASSERT_TRUE(down);
    ASSERT_EQ(down->status, 204) << down->body;
    ASSERT_TRUE(eventually([&] { return vtime() >= t0 + hold; }));
    auto up = cli->Post("/touch", json{{"x", x}, {"y", y}, {"down", false}}.dump(), "application/json");
    ASSERT_TRUE(up);
    ASSERT_EQ(up->status, 204) << up->body;
  }

  std::unique_ptr<Program> sim;
  std::unique_ptr<httplib::Client> cli;
  std::string uart_text_;
  std::uint64_t uart_next_ = 0;
};

TEST_F(WebProgramTest, BannerStateAndPanelOverHttp) {
  start();
  ASSERT_TRUE(eventually([&] { return uart().find(kBanner) != std::string::npos; }))
      << "console: " << uart_text_ << "\nstderr: " << sim->stderr_text();
  json s = state();
  ASSERT_TRUE(s.is_object());
  EXPECT_GT(s["time"].get<double>(), 0);
  EXPECT_EQ(s["speed"], "max");
  EXPECT_EQ(s["stopped"], false);
  EXPECT_EQ(s["lit"], true);
  EXPECT_GE(s["frame"].get<std::uint64_t>(), 1u);
  auto png = cli->Get("/frame");
  ASSERT_TRUE(png);
  EXPECT_EQ(png->status, 200);
  EXPECT_EQ(png->body.substr(1, 3), "PNG");
  EXPECT_EQ(sim->terminate(), 0) << sim->stderr_text();
}

TEST_F(WebProgramTest, ManualCalibrationByTouchesPostedOverHttp) {
  start({"--calibrate", "manual"});
  // Each target square is drawn in turn; its corner pixel goes dark.
  struct Target {
    int corner_x, corner_y, x, y;
  };
  const Target targets[] = {{0, 0, 2, 2}, {319, 239, 316, 236}, {158, 118, 160, 120}};
  for (const Target& t : targets) {
    SCOPED_TRACE(t.x);
    ASSERT_TRUE(eventually([&] {
      int v = pixel(t.corner_x, t.corner_y);
      return v >= 0 && v < 128;
    })) << sim->stderr_text();
    // Before the last target's touch the calibration cannot be over.
    EXPECT_EQ(uart().find(kBanner), std::string::npos) << "calibration is not over yet";
    touch(t.x, t.y, 0.3);
    if (HasFatalFailure()) return;
  }
  EXPECT_TRUE(eventually([&] { return uart().find(kBanner) != std::string::npos; }))
      << "console: " << uart_text_ << "\nstderr: " << sim->stderr_text();
  EXPECT_EQ(sim->terminate(), 0) << sim->stderr_text();
}

TEST_F(WebProgramTest, AfterARestartTheExitSummaryIsTheNewBoards) {
  // Paced, so that each board's share of the run is long beside the summary's millisecond.
  start({"--web-host", "localhost:9000"}, "20");
  ASSERT_TRUE(eventually([&] { return vtime() > 2; }));
  auto r = cli->Post("/run", R"({"action":"restart"})", "application/json");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 204);
  ASSERT_TRUE(eventually([&] { return state()["generation"] == 2 && vtime() > 2; }));
  // The name given with --web-host is answered too.
  auto named = cli->Get("/state", {{"Host", "localhost:9000"}});
  ASSERT_TRUE(named);
  EXPECT_EQ(named->status, 200);
  ASSERT_EQ(sim->terminate(), 0) << sim->stderr_text();

  std::smatch m;
  std::string err = sim->stderr_text();
  ASSERT_TRUE(std::regex_search(err, m, std::regex(R"(virtual ([0-9.]+) s of board 2 \(booted ([0-9.]+) s into the run\), )"
                                                   R"([0-9]+ instructions \([0-9]+ skipped\), wall ([0-9.]+) s, speed ([0-9.]+)x)")))
      << err;
  double virt = std::stod(m[1]), booted = std::stod(m[2]), wall = std::stod(m[3]), speed = std::stod(m[4]);
  EXPECT_GT(booted, 0);
  EXPECT_LT(booted, wall);
  // The new board's time over the wall time it ran, not over the whole run.
  EXPECT_NEAR(speed, virt / (wall - booted), 0.1 * speed);
}

TEST_F(WebProgramTest, TakenPortEndsTheProgramWithStatus2) {
  WebHub hub;
  WebServer holder(hub, "holder");
  ASSERT_TRUE(holder.start(0));
  std::string port = std::to_string(holder.port());
  Program p({"--headless", "--serial", "none", "--run-for", "1s", "--web", port, image().string()});
  ASSERT_TRUE(p.started());
  EXPECT_EQ(p.wait(), 2);
  std::string err = p.stderr_text();
  EXPECT_NE(err.find("--web"), std::string::npos) << err;
  EXPECT_NE(err.find("127.0.0.1:" + port), std::string::npos) << err;
  EXPECT_NE(err.find("in use"), std::string::npos) << err;
}

TEST_F(WebProgramTest, WebOptionValuesAndDefaults) {
  // Headless: no page unless asked for.
  Program quiet({"--headless", "--serial", "none", "--run-for", "100ms", image().string()});
  ASSERT_TRUE(quiet.started());
  EXPECT_EQ(quiet.wait(), 0);
  EXPECT_EQ(quiet.stderr_text().find("web:"), std::string::npos) << quiet.stderr_text();

  for (const char* bad : {"abc", "70000", "-1", "80x"}) {
    Program p({"--headless", "--serial", "none", "--web", bad, image().string()});
    ASSERT_TRUE(p.started());
    EXPECT_EQ(p.wait(), 2) << bad;
    EXPECT_NE(p.stderr_text().find("--web"), std::string::npos) << bad << ": " << p.stderr_text();
  }
  // With a display and --web none, nothing listens either.
  Program none({"--web", "none", "--serial", "none", "--speed", "max", "--run-for", "100ms", image().string()});
  ASSERT_TRUE(none.started());
  EXPECT_EQ(none.wait(), 0);
  EXPECT_EQ(none.stderr_text().find("web:"), std::string::npos) << none.stderr_text();
}

}  // namespace
}  // namespace sim::host::web
