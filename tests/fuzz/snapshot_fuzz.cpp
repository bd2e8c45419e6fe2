// Snapshot files given to --restore or the page's Load: the header, the
// checksum and the unpacking, then whatever state comes out read into a
// board, part by part, as a load does. Nothing is run.
#include <cstdint>
#include <vector>

#include "board/s3cev40.h"
#include "machine/snapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static sim::Board* board = new sim::Board();  // one for every input: a load never leaves it unusable for the next
  std::vector<std::uint8_t> bytes(data, data + size);
  std::vector<std::vector<std::uint8_t>> states{bytes};
  try {
    sim::SnapshotHeader h;
    states.push_back(sim::decode_snapshot(bytes, h));
  } catch (const sim::SnapshotError&) {
  }
  for (const auto& state : states) {
    try {
      sim::StateIo io(state);
      board->state(io);
      board->sched.rearm_loaded(io);
    } catch (const sim::StateError&) {
    }
  }
  return 0;
}
