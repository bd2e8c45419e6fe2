/*
 * Times one child process from just before its spawn until it has been reaped. The script goes
 * into a temporary file whose path joins the arguments, and the file object outlives the wait, so
 * the child can read it until it exits. A failure at any checked step gives nullopt instead of a
 * time.
 */
#include "whole_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

extern char** environ;

namespace bench {

namespace {
// The script in a file of its own for the run's length.
class ScriptFile {
 public:
  explicit ScriptFile(const std::string& text) {
    std::string pattern = (std::filesystem::temp_directory_path() / "bench-script-XXXXXX").string();
    // mkstemp overwrites the X's in place, so it needs a writable, NUL-terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    // path_ stays empty, which tells the caller of the failure and the destructor to remove
    // nothing.
    if (fd < 0) return;
    close(fd);
    path_ = name.data();
    std::ofstream(path_, std::ios::binary) << text;
  }
  ~ScriptFile() {
    if (!path_.empty()) std::filesystem::remove(path_);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};
}  // namespace

std::optional<double> whole_process(const std::string& image, const std::string& script, bool skip) {
  ScriptFile file(script);
  if (file.path().empty()) return std::nullopt;
  std::vector<std::string> args = {SIM_PROGRAM, "--headless", "--speed",  "max",       "--serial",
                                   "none",      "--assets",   ASSETS_DIR, "--script",  file.path()};
  if (!skip) args.push_back("--no-skip");
  args.push_back(image);
  // These pointers go into the strings of args, which must not change before the spawn.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Started here, so that writing the script is not timed.
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int err = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (err != 0) return std::nullopt;
  int status = 0;
  // A child ended by a signal fails WIFEXITED and gives no time.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace bench
