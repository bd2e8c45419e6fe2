// s3cev40-assets: the data the host preloads into SDRAM. `generate` writes
// the project's own wallpaper and sound clips; `bmp` and `sound` convert a
// user's PNG or WAV into the same formats.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "bmp.h"
#include "board/description.h"
#include "cpu/cpu.h"
#include "monitor/preload.h"
#include "host/media/wav.h"
#include "picture.h"
#include "sounds.h"

namespace {

// Exit statuses, as the simulator's: 0 done; 2 bad arguments, or an input
// file that cannot be used or an output that cannot be written (the message
// names the file and what is wrong).
enum ExitStatus { kExitOk = 0, kExitBadInput = 2 };

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error(path + ": cannot write it: " + std::strerror(errno));
}

void generate(const std::string& dir) {
  std::filesystem::create_directories(dir);
  using namespace sim;
  write_file(dir + "/" + kWallpaperFile, assets::encode_bmp(assets::hourglass()));
  write_file(dir + "/" + kAlarmFile,
             assets::to_raw(assets::alarm_ring(assets::kAlarmBytes / assets::kBytesPerFrame), assets::kAlarmBytes));
  write_file(dir + "/" + kStartSoundFile,
             assets::to_raw(assets::start_chime(assets::kStartSoundBytes / assets::kBytesPerFrame),
                            assets::kStartSoundBytes));
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"Preloaded data for the S3CEV40 watch: wallpaper BMP and raw 31250 Hz stereo sounds"};
  cli.require_subcommand(1);

  std::string dir;
  auto* gen = cli.add_subcommand("generate", "write tiempo.bmp, cuentaAtras.raw and audioEmpezar.raw");
  gen->add_option("DIR", dir, "output directory")->required();

  std::string png, bmp;
  auto* pic = cli.add_subcommand("bmp", "convert a PNG to the 320x240 4-bit grey bottom-up wallpaper BMP");
  pic->add_option("PNG", png, "input picture")->required()->check(CLI::ExistingFile);
  pic->add_option("BMP", bmp, "output file")->required();

  std::string wav, raw;
  std::size_t bytes = 0;
  auto* snd = cli.add_subcommand("sound", "convert a WAV to raw 16-bit stereo at 31250 frames/s");
  snd->add_option("WAV", wav, "input sound, any rate and channel count")->required()->check(CLI::ExistingFile);
  snd->add_option("RAW", raw, "output file")->required();
  snd->add_option("--bytes", bytes, "exact output size, cut or padded with silence (alarm 512000, start 128000)")
      ->required()
      ->check(CLI::PositiveNumber);

  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return cli.exit(e) == 0 ? kExitOk : kExitBadInput;  // --help is no error
  }
  try {
    if (*gen) generate(dir);
    if (*pic) write_file(bmp, assets::encode_bmp(assets::read_png(png)));
    if (*snd) {
      if (bytes % assets::kBytesPerFrame)
        throw std::runtime_error("--bytes " + std::to_string(bytes) + " is not a whole number of 4-byte frames");
      if (bytes > sim::kS3cev40.sdram.size)
        throw std::runtime_error("--bytes " + std::to_string(bytes) + " is more than the whole SDRAM (" +
                                 std::to_string(sim::kS3cev40.sdram.size) + " bytes)");
      std::size_t frames = bytes / assets::kBytesPerFrame;
      write_file(raw, assets::to_raw(sim::host::read_wav_frames(wav, assets::kFrameRate, frames), bytes));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "s3cev40-assets: %s\n", e.what());
    return kExitBadInput;
  }
  return kExitOk;
}
