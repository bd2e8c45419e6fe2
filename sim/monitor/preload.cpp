/*
 * Turns command-line arguments and the board's asset list into files copied to fixed SDRAM
 * addresses. A list starts from the defaults, can be amended entry by entry, and is then placed in
 * two passes: the first reads and checks each file, the second copies. A failure in the first pass
 * therefore leaves SDRAM untouched.
 */
#include "monitor/preload.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "core/input_file.h"
#include "board/s3cev40.h"

namespace sim {

namespace {
// Takes 64 bits because the end of a range can be 0x100000000, one past the last 32-bit address.
std::string hex64(std::uint64_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "0x%08llx", static_cast<unsigned long long>(v));
  return b;
}

std::string label(const Preload& p) { return p.option.empty() ? "preload " + p.file : p.option; }
}  // namespace

Preload parse_preload(const std::string& arg) {
  std::size_t at = arg.rfind('@');
  if (at == std::string::npos || at == 0 || at + 1 == arg.size())
    throw std::invalid_argument("--preload " + arg + ": expected FILE@ADDR, e.g. alarm.raw@0x0c350000");
  std::string addr = arg.substr(at + 1);
  std::size_t used = 0;
  unsigned long long v = 0;
  try {
    v = std::stoull(addr, &used, 0);
  } catch (const std::exception&) {
    // The address text is not empty here, so a used count of 0 makes the test below fail.
    used = 0;
  }
  // Text left over after the number is refused. The sign needs its own test because stoull wraps
  // negatives: "-18446744073709551615" would come out as 1.
  if (used != addr.size() || addr[0] == '-' || v > 0xffffffffull)
    throw std::invalid_argument("--preload " + arg + ": \"" + addr + "\" is not an address");
  return {arg.substr(0, at), static_cast<std::uint32_t>(v), "--preload " + arg};
}

std::vector<Preload> default_preloads(const std::string& dir, const BoardDescription& board) {
  std::vector<Preload> list;
  for (const Asset& a : board.assets) list.push_back({dir + "/" + a.file, a.address});
  return list;
}

void merge_preload(std::vector<Preload>& list, const Preload& p) {
  // Only an equal start address counts as the same entry; a partial overlap stays in the list and
  // is reported by place_preloads.
  for (Preload& q : list)
    if (q.address == p.address) {
      q = p;
      return;
    }
  list.push_back(p);
}

void place_preloads(std::uint8_t* sdram, std::uint32_t base, std::uint32_t size, const std::vector<Preload>& list) {
  struct Placed {
    const Preload* p;
    std::uint64_t end;
  };
  std::vector<Placed> placed;
  std::vector<std::vector<std::uint8_t>> data;
  // Computed in 64 bits so that SDRAM reaching the top of the address space does not wrap to 0.
  const std::uint64_t end_of_sdram = std::uint64_t{base} + size;
  for (const Preload& p : list) {
    if (p.address < base || p.address >= end_of_sdram)
      throw std::runtime_error(label(p) + ": " + hex64(p.address) + " lies outside SDRAM (" + hex64(base) + " to " +
                               hex64(end_of_sdram) + ")");
    try {
      data.push_back(read_input_file(p.file, static_cast<std::size_t>(end_of_sdram - p.address),
                                     "the SDRAM from " + hex64(p.address) + " on"));
    } catch (const InputFileError& e) {
      throw std::runtime_error(label(p) + ": " + e.what());
    }
    std::uint64_t len = data.back().size(), end = std::uint64_t{p.address} + len;
    // Ranges exclude their end, so a file may start exactly where another stops.
    for (const Placed& q : placed)
      if (p.address < q.end && q.p->address < end)
        throw std::runtime_error(label(p) + ": " + p.file + " at " + hex64(p.address) + " to " + hex64(end) +
                                 " overlaps " + q.p->file + " at " + hex64(q.p->address) + " to " + hex64(q.end));
    placed.push_back({&p, end});
  }
  // The first pass added one data element per list entry, so the indices match.
  for (std::size_t i = 0; i < list.size(); ++i)
    if (!data[i].empty()) std::memcpy(sdram + (list[i].address - base), data[i].data(), data[i].size());
}

void place_preloads(Board& board, const std::vector<Preload>& list) {
  const Span& sdram = board.description.sdram;
  place_preloads(board.sdram(sdram.base, sdram.size), sdram.base, sdram.size, list);
}

void place_assets(Board& board, const std::string& dir) {
  place_preloads(board, default_preloads(dir, board.description));
}

}  // namespace sim
