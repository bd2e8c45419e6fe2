// The framing of GDB's remote protocol on any bytes a debugger's connection
// could bring. Fed whole or in pieces the stream reads the same; every
// packet read, framed again, reads back as itself; the hex helpers take
// each payload and give back what they read.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/gdb/rsp.h"

namespace {

using sim::host::gdb::Item;
using sim::host::gdb::Reader;

std::vector<Item> read_all(const std::string& bytes) {
  Reader r;
  std::vector<Item> out;
  r.feed(bytes.data(), bytes.size(), out);
  return out;
}

bool same(const std::vector<Item>& a, const std::vector<Item>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].kind != b[i].kind || a[i].payload != b[i].payload) return false;
  return true;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace gdb = sim::host::gdb;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::vector<Item> whole = read_all(bytes);

  // Pieces of lengths the bytes themselves choose, as a socket cuts them.
  Reader r;
  std::vector<Item> pieces;
  for (std::size_t at = 0; at < size;) {
    std::size_t n = std::min<std::size_t>(size - at, 1 + data[at] % 7);
    r.feed(bytes.data() + at, n, pieces);
    at += n;
  }
  if (!same(whole, pieces)) std::abort();

  for (const Item& it : whole) {
    if (it.kind != Item::Packet) continue;
    if (it.payload.size() > Reader::kMaxPacket) std::abort();
    if (!same(read_all(gdb::frame(it.payload)), {it})) std::abort();
    if (auto b = gdb::from_hex(it.payload); b && gdb::to_hex(b->data(), b->size()) != lower(it.payload)) std::abort();
    if (auto v = gdb::parse_le32(it.payload); v && gdb::le32(*v) != lower(it.payload)) std::abort();
    if (auto v = gdb::parse_hex(it.payload); v && it.payload.size() > 16) std::abort();
  }
  return 0;
}
