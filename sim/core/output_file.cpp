/*
 * Writes files in two ways. replace_file takes the whole contents at once: it fills a temporary
 * next to the target and renames it over the target, or writes straight into something that is not
 * a regular file. OutputStream keeps one descriptor open and appends chunk by chunk until the
 * first error, after which it refuses more. Both go through write_all, which leaves the cause in
 * errno, so callers must save or use it before another system call.
 */
#include "core/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace sim {

namespace {

std::string why(const std::string& path, int err) { return path + ": " + std::strerror(err); }

bool write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // A write that returns 0 sets no errno, so one is supplied for the caller's message.
      if (w == 0) errno = EIO;
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

std::string directory_of(const std::string& path) {
  std::string dir = std::filesystem::path(path).parent_path().string();
  return dir.empty() ? "." : dir;
}

bool set_error(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// A device or a pipe takes the bytes as they are: there is nothing to replace.
bool write_in_place(const std::string& path, const std::string& bytes, std::string* error) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return set_error(error, why(path, errno));
  bool ok = write_all(fd, bytes.data(), bytes.size());
  // Kept before close() can overwrite it. A failing close counts only when the writing went well,
  // so the first cause is the one reported.
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  return ok || set_error(error, why(path, err));
}

}  // namespace

void check_output_path(const std::string& path) {
  if (path.empty()) throw OutputFileError("an empty file name");
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw OutputFileError(path + ": is a directory, not a file");
    if (::access(path.c_str(), W_OK) != 0) throw OutputFileError(path + ": cannot write it: " + std::strerror(errno));
    // A file is replaced through a temporary beside it.
    if (S_ISREG(st.st_mode) && ::access(directory_of(path).c_str(), W_OK | X_OK) != 0)
      throw OutputFileError(path + ": cannot write in its directory: " + std::strerror(errno));
    return;
  }
  // Only a missing file goes on to the directory checks, which ask whether it could be created.
  if (errno != ENOENT) throw OutputFileError(path + ": " + std::strerror(errno));
  std::string dir = directory_of(path);
  if (::stat(dir.c_str(), &st) != 0) throw OutputFileError(path + ": " + dir + ": " + std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) throw OutputFileError(path + ": " + dir + " is not a directory");
  if (::access(dir.c_str(), W_OK | X_OK) != 0)
    throw OutputFileError(path + ": cannot create it in " + dir + ": " + std::strerror(errno));
}

bool regular_or_absent(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISREG(st.st_mode);
  return errno == ENOENT;
}

bool replace_file(const std::string& path, const std::string& bytes, std::string* error) {
  struct stat st {};
  bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return set_error(error, path + ": is a directory, not a file");
  if (exists && !S_ISREG(st.st_mode)) return write_in_place(path, bytes, error);
  // Through a link the file it names is replaced; the link stays.
  std::string target = path;
  if (exists) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }
  static std::atomic<unsigned> serial{0};
  std::string temp;
  int fd = -1;
  // O_EXCL refuses a name already taken, and only that failure leads to another try, with the next
  // serial number. The process id keeps the names of concurrent processes apart.
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp = target + "." + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".tmp";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return set_error(error, path + ": cannot create a file beside it: " + std::strerror(errno));
  // The umask cuts the mode given to open(), so the old file's permission bits are set explicitly:
  // a file of mode 0600 stays 0600 after the replacement.
  if (exists) ::fchmod(fd, st.st_mode & 07777);
  bool ok = write_all(fd, bytes.data(), bytes.size());
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  // The temporary lies in the target's own directory, so the rename stays within it and swaps the
  // name in one step: whoever opens the target finds the old contents or the complete new ones.
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (ok) return true;
  ::unlink(temp.c_str());
  return set_error(error, why(path, err));
}

OutputStream::OutputStream(const std::string& path) : path_(path) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd_ < 0) throw OutputFileError(path + ": cannot write it: " + std::strerror(errno));
}

OutputStream::~OutputStream() { close(); }

void OutputStream::fail(int err) {
  if (error_.empty()) error_ = why(path_, err);
}

bool OutputStream::write(const char* data, std::size_t n) {
  if (!ok() || fd_ < 0) return false;
  if (write_all(fd_, data, n)) {
    written_ += n;
    return true;
  }
  fail(errno);
  // The part of this chunk that fitted goes again: the file ends where a
  // chunk did. A device or pipe cannot be cut, nor needs to be.
  [[maybe_unused]] int cut = ::ftruncate(fd_, static_cast<off_t>(written_));
  return false;
}

bool OutputStream::close() {
  if (fd_ < 0) return ok();
  if (::close(fd_) != 0) fail(errno);
  // Cleared even when close() failed, so that the destructor's call does not close the number a
  // second time.
  fd_ = -1;
  return ok();
}

}  // namespace sim
