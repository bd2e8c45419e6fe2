#pragma once
// The firmware image as the monitor loads it: loadable segments and symbols.
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim {

// Unusable input file; the message names the file and what is wrong.
class ImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Symbol {
  std::string name;  // demangled, without the parameter list
  std::uint32_t address;
  std::uint32_t size;
  bool function;
};

class ElfImage {
 public:
  struct Segment {
    std::uint32_t address;
    std::vector<std::uint8_t> bytes;  // file contents
    std::uint32_t memsz;              // bytes beyond the file contents are zero
  };

  // The largest file taken as an image: far more than SDRAM and symbols need.
  static constexpr std::size_t kMaxFileBytes = 64 * 1024 * 1024;

  // Only a little-endian ARM ELF32 executable is taken. Throws ImageError.
  static ElfImage load(const std::string& path);
  // The same from the file's bytes; `name` is the file for messages.
  static ElfImage parse(std::vector<std::uint8_t> bytes, const std::string& name);

  // Copies every segment into `mem`, the host view of `size` bytes at `base`,
  // and zero-fills what the file does not hold. Checks every segment before
  // it copies any; throws ImageError naming one that does not fit.
  void place(std::uint8_t* mem, std::uint32_t base, std::uint32_t size) const;

  const std::string& path() const { return path_; }
  const std::vector<Segment>& segments() const { return segments_; }
  std::uint32_t entry() const { return entry_; }
  // Names what the image puts on the board: a snapshot belongs to one image.
  const std::string& build_id() const { return build_id_; }
  // By plain name ("sw_delay_ms"), full demangled name or mangled name.
  std::optional<Symbol> find(const std::string& name) const;
  // The symbol that contains an address, for diagnostics.
  std::optional<Symbol> at(std::uint32_t address) const;

 private:
  std::string path_;
  std::vector<Segment> segments_;
  std::uint32_t entry_ = 0;
  std::string build_id_;
  std::vector<Symbol> symbols_;
  std::map<std::string, std::size_t> by_name_;
};

}  // namespace sim
