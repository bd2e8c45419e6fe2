/*
 * Reads user-named files through raw descriptors, with a bound on what is taken into memory. Each
 * entry point opens through open_input, which also fills in the stat result, and gives the
 * descriptor to an Fd, so that it is closed on a return and on a throw alike. Failures to open,
 * examine or read leave as InputFileError.
 */
#include "core/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sim {

namespace {

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Opened for reading, and not a directory.
int open_input(const std::string& path, struct stat& st) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw InputFileError(path + ": cannot open it: " + std::strerror(errno));
  if (::fstat(fd, &st) != 0) {
    // close() may change errno, so the cause is saved first.
    int e = errno;
    ::close(fd);
    throw InputFileError(path + ": cannot read it: " + std::strerror(e));
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw InputFileError(path + ": is a directory, not a file");
  }
  return fd;
}

std::string too_long(const std::string& path, const std::string& size, std::size_t limit, const std::string& what) {
  return path + ": " + size + " longer than " + what + " (" + std::to_string(limit) + " bytes)";
}

}  // namespace

std::vector<std::uint8_t> read_input_file(const std::string& path, std::size_t limit, const std::string& what_limit) {
  struct stat st {};
  Fd f{open_input(path, st)};
  bool sized = S_ISREG(st.st_mode);
  if (sized && static_cast<std::uint64_t>(st.st_size) > limit)
    throw InputFileError(too_long(path, std::to_string(st.st_size) + " bytes:", limit, what_limit));

  std::vector<std::uint8_t> bytes;
  if (sized) bytes.reserve(static_cast<std::size_t>(st.st_size));
  constexpr std::size_t kChunk = 64 * 1024;
  for (;;) {
    // Asks for one byte past the limit at most, which is how an unsized source shows that it is
    // too long: with a limit of 10 and 10 bytes held, `want` is 1, and a byte that arrives makes
    // 11.
    std::size_t at = bytes.size(), want = std::min(kChunk, limit + 1 - at);
    bytes.resize(at + want);
    ssize_t n = ::read(f.fd, bytes.data() + at, want);
    if (n < 0) {
      // The room added for this read goes again, so that a retry after a signal continues at the
      // same place.
      bytes.resize(at);
      if (errno == EINTR) continue;
      throw InputFileError(path + ": cannot read it: " + std::strerror(errno));
    }
    bytes.resize(at + static_cast<std::size_t>(n));
    if (n == 0) break;
    if (bytes.size() > limit) throw InputFileError(too_long(path, "is", limit, what_limit));
  }
  return bytes;
}

std::vector<std::uint8_t> read_input_head(const std::string& path, std::size_t n) {
  struct stat st {};
  Fd f{open_input(path, st)};
  std::vector<std::uint8_t> bytes(n);
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::read(f.fd, bytes.data() + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throw InputFileError(path + ": cannot read it: " + std::strerror(errno));
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  bytes.resize(got);
  return bytes;
}

void check_input_file(const std::string& path) {
  struct stat st {};
  Fd f{open_input(path, st)};
}

}  // namespace sim
