#pragma once
// Files the host places in SDRAM before the program runs: the wallpaper and
// the two sound clips by default, and whatever --preload FILE@ADDR adds.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "board/description.h"

namespace sim {

class Board;

struct Preload {
  Preload(std::string f, std::uint32_t a, std::string o = {})
      : file(std::move(f)), address(a), option(std::move(o)) {}
  std::string file;
  std::uint32_t address;
  std::string option;  // what named it, for messages: "--preload a.raw@0x0c500000"; empty for the defaults
};

// The files of the board's assets, by what they hold.
constexpr const char* kWallpaperFile = kS3cev40.asset("tiempo.bmp").file;
constexpr const char* kAlarmFile = kS3cev40.asset("cuentaAtras.raw").file;
constexpr const char* kStartSoundFile = kS3cev40.asset("audioEmpezar.raw").file;

// "FILE@ADDR", ADDR in hex (0x...) or decimal; the last '@' separates them.
// Throws std::invalid_argument with a message for the user.
Preload parse_preload(const std::string& arg);

// The board's assets, from `dir`.
std::vector<Preload> default_preloads(const std::string& dir, const BoardDescription& board = kS3cev40);

// Adds p, or replaces the entry at the same address.
void merge_preload(std::vector<Preload>& list, const Preload& p);

// Copies every file into SDRAM (`sdram` is the host view of `size` bytes at
// `base`). Throws std::runtime_error naming the option and the file when one
// cannot be read, does not fit inside SDRAM or overlaps another; a file is
// never read past the SDRAM it lands in, and nothing is copied until every
// file has been read.
void place_preloads(std::uint8_t* sdram, std::uint32_t base, std::uint32_t size, const std::vector<Preload>& list);
// The same, into the SDRAM of `board`.
void place_preloads(Board& board, const std::vector<Preload>& list);
// The board's assets from `dir`, in its SDRAM.
void place_assets(Board& board, const std::string& dir);

}  // namespace sim
