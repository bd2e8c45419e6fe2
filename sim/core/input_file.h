#pragma once
// Files the user names on the command line, read with a bound: a directory,
// a device that never ends or a file far larger than its use is refused
// before it is read whole.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim {

// Why a file cannot be used; the message starts with the file's name.
class InputFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The whole file, at most `limit` bytes; `what_limit` says in the message
// what the limit is ("the SDRAM from 0x0c500000 on"). Reads at most
// limit + 1 bytes of a file whose size the system does not know (a pipe, a
// device). Throws InputFileError.
std::vector<std::uint8_t> read_input_file(const std::string& path, std::size_t limit, const std::string& what_limit);

// The first `n` bytes of the file, or all of a shorter one. Throws
// InputFileError as read_input_file does.
std::vector<std::uint8_t> read_input_head(const std::string& path, std::size_t n);

// Throws InputFileError unless `path` is something that can be opened for
// reading and is not a directory.
void check_input_file(const std::string& path);

}  // namespace sim
