#pragma once
// Files the program writes. A path is checked before the run starts, so a
// mistake in it costs no run. A file written at one go replaces the old one
// through a temporary beside it, so a failed write leaves what was there and
// never removes a path; a device or pipe is written as it is. A file written
// as the run goes keeps its first error, which names the file.
#include <cstddef>
#include <stdexcept>
#include <string>

namespace sim {

class OutputFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws OutputFileError, naming `path`, unless something could be written
// there: a file or device that may be written, or a new file in a directory
// that may be written in.
void check_output_path(const std::string& path);

// True when `path` is a regular file or nothing is there yet: a place where
// a file may be created beside it (a device's directory is no such place).
bool regular_or_absent(const std::string& path);

// `bytes` as the whole of `path`; false with `error` ("PATH: why") when not,
// the old file then as it was.
bool replace_file(const std::string& path, const std::string& bytes, std::string* error = nullptr);

// A file written as the run goes, through write(2): what is handed over is
// on disk when the call returns, so that a killed program leaves the file
// as far as it got.
class OutputStream {
 public:
  // Creates or truncates `path`; throws OutputFileError naming it.
  explicit OutputStream(const std::string& path);
  ~OutputStream();
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  // False once anything failed; nothing is written after a failure. A file
  // ends where a call's bytes did: what part of them fitted is taken back.
  bool write(const char* data, std::size_t n);
  bool close();
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }  // "PATH: why"

 private:
  void fail(int err);
  std::string path_;
  int fd_ = -1;
  std::size_t written_ = 0;
  std::string error_;
};

}  // namespace sim
