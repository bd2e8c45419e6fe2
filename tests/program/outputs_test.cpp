// The program's output files as a user finds them after a run that ended
// any way: at its end with the console's reader gone, on a full disk, with
// a disk that fills up on the way, killed outright. Each file is whole (or
// whole up to where it was cut), and a file that could not be written ends
// the program with status 2 naming it.
#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/files.h"
#include "common/gif_frames.h"

namespace {

namespace fs = std::filesystem;
using testfiles::slurp;

// Bounds for a loaded machine, not measurements.
constexpr auto kKillTimeout = std::chrono::seconds(60);

fs::path dir() {
  static fs::path d = fs::path(TEST_OUTPUT_DIR) / "outputs_test";
  fs::create_directories(d);
  return d;
}

std::string scratch(const std::string& name) {
  fs::path p = dir() / name;
  fs::remove(p);
  return p.string();
}

std::string full_device() { return testfiles::full_device(dir()); }
using testfiles::is_char_device;

struct Child {
  pid_t pid = -1;
  std::string err_path;

  int wait() {
    int st = 0;
    ::waitpid(pid, &st, 0);
    pid = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  std::string err() const { return slurp(err_path); }
};

// The program with `args`, its stdout on `out_fd`, stderr into a file; with
// `file_limit` its files may grow no larger (as a disk that fills up).
Child start(const std::vector<std::string>& args, int out_fd, rlim_t file_limit = RLIM_INFINITY) {
  static int serial = 0;
  Child c;
  // ctest runs each test in a process of its own, side by side.
  c.err_path = scratch("stderr-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".txt");
  std::vector<std::string> all = {SIM_PROGRAM};
  all.insert(all.end(), args.begin(), args.end());
  all.push_back(FIRMWARE_ELF);
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  c.pid = ::fork();
  if (c.pid == 0) {
    int in = ::open("/dev/null", O_RDONLY), err = ::open(c.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(out_fd, 1);
    ::dup2(err, 2);
    if (file_limit != RLIM_INFINITY) {
      ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
      rlimit r{file_limit, file_limit};
      ::setrlimit(RLIMIT_FSIZE, &r);
    }
    ::execv(SIM_PROGRAM, argv.data());
    ::_exit(127);
  }
  return c;
}

int null_out() {
  static int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  return fd;
}

sf_count_t wav_frames(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return -1;
  sf_close(f);
  return info.frames;
}

// A value-change dump of whole lines: its header, then time stamps and
// changes only; the last time stamp's value.
long long vcd_end(const std::string& text) {
  std::size_t body = text.find("$enddefinitions $end\n");
  if (body == std::string::npos || text.back() != '\n') return -1;
  std::istringstream in(text.substr(text.find("$end\n", text.find("$dumpvars")) + 5));
  std::regex change(R"(#[0-9]+|[01][!-~]+|b[01]+ [!-~]+)");
  long long last = 0;
  for (std::string line; std::getline(in, line);) {
    if (!std::regex_match(line, change)) return -1;
    if (line[0] == '#') last = std::stoll(line.substr(1));
  }
  return last;
}

// `| head -c 100`: the console's reader goes away; the run goes on to its
// end and every other output is whole.
TEST(Outputs, AClosedConsoleIsTakenAsClosedAndTheRunGoesOnToItsEnd) {
  std::string gif = scratch("closed.gif"), wav = scratch("closed.wav"), vcd = scratch("closed.vcd");
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  ::close(p[0]);  // no one reads: the first console byte finds the pipe closed
  Child c = start({"--headless", "--serial", "stdio", "--run-for", "20s", "--record", gif, "--audio-out", wav,
                   "--vcd", vcd},
                  p[1]);
  ::close(p[1]);
  EXPECT_EQ(c.wait(), 0) << c.err();
  EXPECT_NE(c.err().find("virtual 20.0"), std::string::npos) << c.err();
  std::vector<gif_frames::Shown> shown = gif_frames::decode(slurp(gif));
  EXPECT_GE(gif_frames::total_delay(shown), 1900) << "the recording lasts to the end";
  EXPECT_EQ(wav_frames(wav), 20 * 31250);
  EXPECT_EQ(testfiles::wav_header_frames(wav), 20 * 31250);
  EXPECT_GE(vcd_end(slurp(vcd)), 20'000'000'000LL);
}

TEST(Outputs, AFullDiskEndsTheRunWithStatusTwoNamingTheFileAndItsError) {
  std::string full = full_device();
  std::string script = testfiles::write_file(scratch("wait.txt"), "0s wait-uart \"Latidos\" 30s\n+1s quit\n");
  struct Case {
    std::vector<std::string> args;
    std::string says;
    bool stdout_full = false;
  } cases[] = {
      {{"--vcd", full}, "--vcd: " + full},
      {{"--audio-out", full}, "--audio-out " + full},
      {{"--record", full}, "--record: " + full},
      {{"--screenshot", full}, "--screenshot: " + full},
      {{"--script", script, "--script-log", full}, "--script-log: " + full},
      {{"--serial", "stdio"}, "--serial stdio: standard output", true},
  };
  int full_fd = ::open(full.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full_fd, 0);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.says);
    std::vector<std::string> args = {"--headless", "--run-for", "20s"};
    if (!k.stdout_full) args.insert(args.end(), {"--serial", "none"});
    args.insert(args.end(), k.args.begin(), k.args.end());
    Child c = start(args, k.stdout_full ? full_fd : null_out());
    EXPECT_EQ(c.wait(), 2) << c.err();
    EXPECT_NE(c.err().find(k.says), std::string::npos) << c.err();
    EXPECT_NE(c.err().find("No space left on device"), std::string::npos) << c.err();
    EXPECT_TRUE(is_char_device(full)) << "the device is still there";
  }
  ::close(full_fd);
}

// A disk that fills up on the way: the run ends there with status 2, and
// the file is whole as far as it got.
TEST(Outputs, ADiskThatFillsUpEndsTheRunThereLeavingTheFileReadable) {
  constexpr rlim_t kRoom = 24 * 1024;
  std::string vcd = scratch("filled.vcd"), gif = scratch("filled.gif"), wav = scratch("filled.wav");
  struct Case {
    std::vector<std::string> args;
    std::string file;
  } cases[] = {
      {{"--vcd", vcd}, vcd},
      {{"--record", gif}, gif},
      {{"--audio-out", wav}, wav},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.file);
    std::vector<std::string> args = {"--headless", "--serial", "none", "--run-for", "200s"};
    args.insert(args.end(), k.args.begin(), k.args.end());
    Child c = start(args, null_out(), kRoom);
    EXPECT_EQ(c.wait(), 2) << c.err();
    EXPECT_NE(c.err().find(k.file + ": File too large"), std::string::npos) << c.err();
    EXPECT_LE(fs::file_size(k.file), kRoom);
  }
  EXPECT_GT(vcd_end(slurp(vcd)), 0) << "whole lines up to where the disk ended";
  EXPECT_GT(testfiles::wav_header_frames(wav), 0) << "a header that claims no more than is there";
}

// kill -9 leaves the dump and the sound readable up to the last second or so.
TEST(Outputs, AKilledRunLeavesTheDumpAndTheSoundReadable) {
  std::string vcd = scratch("killed.vcd"), wav = scratch("killed.wav");
  Child c = start({"--headless", "--serial", "none", "--speed", "20", "--run-for", "1000s", "--vcd", vcd,
                   "--audio-out", wav},
                  null_out());
  // Killed once the dump has gone past 3 s, wherever it is then.
  auto deadline = std::chrono::steady_clock::now() + kKillTimeout;
  std::regex past(R"(\n#[3-9][0-9]{9}\n)");
  while (!std::regex_search(slurp(vcd), past) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ::kill(c.pid, SIGKILL);
  c.wait();
  EXPECT_GE(vcd_end(slurp(vcd)), 3'000'000'000LL) << "whole lines, flushed as the run went";
  long long frames = testfiles::wav_header_frames(wav);
  EXPECT_GE(frames, 0);
  EXPECT_LE(44 + 4 * frames, static_cast<long long>(fs::file_size(wav))) << "the header claims no more than is there";
}

// Ctrl-C or SIGTERM end the run as its end would: every file finished.
TEST(Outputs, AnInterruptedRunFinishesEveryFile) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    std::string gif = scratch("stopped.gif"), wav = scratch("stopped.wav"), vcd = scratch("stopped.vcd");
    Child c = start({"--headless", "--serial", "none", "--speed", "20", "--run-for", "1000s", "--record", gif,
                     "--audio-out", wav, "--vcd", vcd},
                    null_out());
    auto deadline = std::chrono::steady_clock::now() + kKillTimeout;
    while (vcd_end(slurp(vcd)) < 2'000'000'000LL && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::kill(c.pid, sig);
    EXPECT_EQ(c.wait(), 0) << c.err();
    std::smatch m;
    std::string err = c.err();
    ASSERT_TRUE(std::regex_search(err, m, std::regex("virtual ([0-9]+)\\.([0-9]{6}) s"))) << err;
    long long end_us = std::stoll(m[1].str()) * 1'000'000 + std::stoll(m[2].str());
    EXPECT_GE(vcd_end(slurp(vcd)) / 1000, end_us - 1) << "the dump lasts to the end";
    EXPECT_EQ(testfiles::wav_header_frames(wav), wav_frames(wav));
    EXPECT_NEAR(static_cast<double>(wav_frames(wav)) / 31250, static_cast<double>(end_us) / 1e6, 0.01);
    EXPECT_GE(gif_frames::total_delay(gif_frames::decode(slurp(gif))), 190);
  }
}

TEST(Outputs, AScreenshotPathIsCheckedBeforeTheRun) {
  Child c = start({"--headless", "--serial", "none", "--run-for", "1000s", "--screenshot", "/no/such/dir/shot.png"},
                  null_out());
  EXPECT_EQ(c.wait(), 2);
  EXPECT_NE(c.err().find("--screenshot: /no/such/dir/shot.png: /no/such/dir: No such file or directory"),
            std::string::npos)
      << c.err();
  EXPECT_EQ(c.err().find("virtual"), std::string::npos) << "no run: " << c.err();
}

// A reference that is no file gets no pictures beside it: here none in /dev.
TEST(Outputs, ExpectScreenWritesNoPicturesBesideADevice) {
  std::string script = testfiles::write_file(scratch("zero.txt"), "1s expect-screen /dev/zero\n+1ms quit\n");
  fs::remove("/dev/zero.actual.png");
  Child c = start({"--headless", "--serial", "none", "--script", script}, null_out());
  EXPECT_EQ(c.wait(), 1) << c.err();
  EXPECT_NE(c.err().find("expect-screen /dev/zero failed at 1.0"), std::string::npos) << c.err();
  EXPECT_NE(c.err().find(": cannot read /dev/zero"), std::string::npos) << c.err();
  EXPECT_FALSE(fs::exists("/dev/zero.actual.png"));
  fs::remove("/dev/zero.actual.png");
}

}  // namespace
