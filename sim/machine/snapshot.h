#pragma once
// A board's whole state in one file: a header a person can read with `head
// -c 200` (format name and version, the image's build ID, the virtual time
// and instruction count), then the state, compressed, with its CRC-32. A
// file of another image, another version, or damaged anywhere, is refused.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/time.h"

namespace sim {

class Machine;

class SnapshotError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SnapshotHeader {
  static constexpr std::uint32_t kVersion = 2;
  std::uint32_t version = kVersion;
  std::string build_id;
  Time time = 0;  // where the board is: the end of the block that reached `asked`
  Time asked = 0; // the moment it was taken for ("at 20 s"), which durations count from
  std::uint64_t instructions = 0;
};

// A state as the file holds it, and back (throws SnapshotError).
std::vector<std::uint8_t> encode_snapshot(const SnapshotHeader& h, const std::vector<std::uint8_t>& state);
std::vector<std::uint8_t> decode_snapshot(const std::vector<std::uint8_t>& file, SnapshotHeader& h);

// The machine's state to a file and back. A load checks the build ID against
// the machine's image first; nothing of the machine changes when it throws
// before the state is read, and a state that fails half-way leaves a board
// that must not run on (the caller ends or loads again).
// `asked`: the moment the snapshot stands for, when not now (kNever).
void save_snapshot(Machine& m, const std::string& path, Time asked = kNever);
SnapshotHeader load_snapshot(Machine& m, const std::string& path);
// The state of a snapshot file, checked to be of `m`'s image, for a caller
// that loads it itself (Engine::load_state). Throws SnapshotError.
std::vector<std::uint8_t> read_snapshot_state(const Machine& m, const std::string& path, SnapshotHeader& h);
SnapshotHeader read_snapshot_header(const std::string& path);

}  // namespace sim
