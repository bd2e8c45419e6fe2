/*
 * Turns a machine's state into a text header followed by zlib-packed bytes, and back. Saving goes
 * from save_state() through encode_snapshot() to a file that is replaced as a whole; loading reads
 * a size-limited file, checks it in decode_snapshot(), compares the build ID, and only then
 * touches the machine. The header helpers share one position that moves past each line, so fields
 * must be read in the order they were written.
 */
#include "machine/snapshot.h"

#include <zlib.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "core/input_file.h"
#include "core/output_file.h"
#include "machine/machine.h"

namespace sim {

namespace {

constexpr const char* kMagic = "S3CEV40 snapshot";
// SDRAM is most of it; the rest is a few kilobytes. A file that claims more is damaged.
constexpr std::uint64_t kMaxState = 64u << 20;
constexpr std::size_t kMaxFile = kMaxState + 4096;

std::uint32_t crc_of(const std::uint8_t* p, std::size_t n) {
  // The inner call, with a null buffer, yields zlib's starting value for the checksum.
  return static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), p, static_cast<uInt>(n)));
}

// The next header line, without its '\n'.
std::string line(const std::vector<std::uint8_t>& f, std::size_t& pos) {
  std::size_t start = pos;
  while (pos < f.size() && f[pos] != '\n' && pos - start < 256) ++pos;
  // The scan also stops after 256 characters, so a long file of another kind is refused without a
  // search through all of it.
  if (pos >= f.size() || f[pos] != '\n') throw SnapshotError("not a snapshot, or its header is cut short");
  // The length uses the old pos, and the increment then steps over the '\n' to the start of the
  // next line.
  return std::string(reinterpret_cast<const char*>(f.data() + start), pos++ - start);
}

// "key value": the value of a line that must start with key.
std::string field(const std::vector<std::uint8_t>& f, std::size_t& pos, const std::string& key) {
  std::string l = line(f, pos);
  // The space is part of the comparison, so the key must be a whole word: "versions 2" does not
  // pass for `version`.
  if (l.compare(0, key.size() + 1, key + " ") != 0) throw SnapshotError("snapshot header lacks `" + key + "`");
  return l.substr(key.size() + 1);
}

std::uint64_t number(const std::string& text, const std::string& what, int base = 10) {
  std::size_t used = 0;
  std::uint64_t v = 0;
  try {
    v = std::stoull(text, &used, base);
  } catch (const std::exception&) {
    used = 0;
  }
  // The number must fill the whole text: "12x" stops with used at 2 of 3 characters and is
  // refused. Empty or overflowing text makes stoull throw, which leaves used at 0.
  if (used == 0 || used != text.size()) throw SnapshotError("snapshot header: bad " + what + " `" + text + "`");
  return v;
}

}  // namespace

std::vector<std::uint8_t> encode_snapshot(const SnapshotHeader& h, const std::vector<std::uint8_t>& state) {
  // The buffer starts at zlib's worst case, so the packed state fits even if it does not shrink;
  // compress2 then sets packed_size to the real length.
  uLongf packed_size = compressBound(static_cast<uLong>(state.size()));
  std::vector<std::uint8_t> packed(packed_size);
  // Level 1: SDRAM is mostly zeros and repeats, and a snapshot is taken while the board runs.
  if (compress2(packed.data(), &packed_size, state.data(), static_cast<uLong>(state.size()), 1) != Z_OK)
    throw SnapshotError("snapshot: compression failed");
  packed.resize(packed_size);
  char head[512];
  int n = std::snprintf(head, sizeof head,
                        "%s\nversion %u\nbuild %s\ntime %" PRIu64 "\nasked %" PRIu64 "\ninstructions %" PRIu64
                        "\nstate %zu %zu %08x\n",
                        kMagic, h.version, h.build_id.c_str(), h.time, h.asked, h.instructions, packed.size(), state.size(),
                        crc_of(packed.data(), packed.size()));
  std::vector<std::uint8_t> out(head, head + n);
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}

std::vector<std::uint8_t> decode_snapshot(const std::vector<std::uint8_t>& f, SnapshotHeader& h) {
  std::size_t pos = 0;
  if (line(f, pos) != kMagic) throw SnapshotError("not a snapshot of this simulator");
  h.version = static_cast<std::uint32_t>(number(field(f, pos, "version"), "version"));
  if (h.version != SnapshotHeader::kVersion)
    throw SnapshotError("snapshot of format version " + std::to_string(h.version) + ", this simulator reads " +
                        std::to_string(SnapshotHeader::kVersion));
  h.build_id = field(f, pos, "build");
  h.time = number(field(f, pos, "time"), "time");
  h.asked = number(field(f, pos, "asked"), "time");
  // save_snapshot() keeps asked at or below time, so a header that breaks this order was not
  // written by it.
  if (h.asked > h.time) throw SnapshotError("snapshot header: taken for a time after its own");
  h.instructions = number(field(f, pos, "instructions"), "instruction count");
  std::istringstream st(field(f, pos, "state"));
  std::string packed_text, raw_text, crc_text, extra;
  st >> packed_text >> raw_text >> crc_text;
  // Exactly three words are accepted: a missing one fails the stream, and a fourth is caught by
  // the read into extra.
  if (!st || (st >> extra)) throw SnapshotError("snapshot header: bad `state` line");
  std::uint64_t packed = number(packed_text, "packed length"), raw = number(raw_text, "length");
  auto crc = static_cast<std::uint32_t>(number(crc_text, "checksum", 16));
  // Checked before the state buffer is allocated, since its size comes straight from the header.
  if (raw > kMaxState) throw SnapshotError("snapshot claims " + std::to_string(raw) + " bytes of state");
  // pos now stands on the first packed byte, so the rest of the file must be exactly that long.
  // With 860 bytes left, a claim of 900 means truncated and a claim of 800 means extra bytes.
  if (f.size() - pos != packed)
    throw SnapshotError(f.size() - pos < packed ? "snapshot truncated" : "snapshot has bytes past its end");
  if (crc_of(f.data() + pos, static_cast<std::size_t>(packed)) != crc) throw SnapshotError("snapshot damaged (checksum)");
  std::vector<std::uint8_t> state(static_cast<std::size_t>(raw));
  uLongf got = static_cast<uLongf>(raw);
  // uncompress succeeds on a state shorter than the buffer too, so the length it reports in got
  // must also match the header.
  if (uncompress(state.data(), &got, f.data() + pos, static_cast<uLong>(packed)) != Z_OK || got != raw)
    throw SnapshotError("snapshot damaged (its state does not unpack)");
  return state;
}

namespace {

std::vector<std::uint8_t> read_file(const std::string& path) {
  try {
    return read_input_file(path, kMaxFile, "a snapshot's size");
  } catch (const InputFileError& e) {
    throw SnapshotError(e.what());
  }
}

}  // namespace

void save_snapshot(Machine& m, const std::string& path, Time asked) {
  SnapshotHeader h;
  h.build_id = m.image().build_id();
  h.time = m.board().now();
  // With the default kNever the minimum is the board's own time, so the snapshot stands for now.
  h.asked = std::min(asked, h.time);
  h.instructions = m.board().cpu.instructions();
  std::vector<std::uint8_t> file = encode_snapshot(h, m.save_state());
  // Written aside and renamed, so that a reader never sees half a snapshot.
  std::string error;
  if (!replace_file(path, std::string(file.begin(), file.end()), &error))
    throw SnapshotError("cannot write snapshot " + error);
}

SnapshotHeader read_snapshot_header(const std::string& path) {
  SnapshotHeader h;
  // The state is unpacked and dropped, so a header is returned only for a file whose checksum and
  // lengths hold.
  decode_snapshot(read_file(path), h);
  return h;
}

std::vector<std::uint8_t> read_snapshot_state(const Machine& m, const std::string& path, SnapshotHeader& h) {
  std::vector<std::uint8_t> file = read_file(path), state;
  try {
    state = decode_snapshot(file, h);
  } catch (const SnapshotError& e) {
    throw SnapshotError(path + ": " + e.what());
  }
  // Addresses and code in a state make sense only with the image they came from, so the state is
  // not handed out for any other build.
  if (h.build_id != m.image().build_id())
    throw SnapshotError(path + ": a snapshot of another image (build " + h.build_id + ", this one is " +
                        m.image().build_id() + ")");
  return state;
}

SnapshotHeader load_snapshot(Machine& m, const std::string& path) {
  SnapshotHeader h;
  std::vector<std::uint8_t> state = read_snapshot_state(m, path, h);
  try {
    // On a StateError load_state() has already put the former state back; here the error only
    // gains the path and the type callers expect.
    m.load_state(state);
  } catch (const StateError& e) {
    throw SnapshotError(path + ": " + e.what());
  }
  return h;
}

}  // namespace sim
