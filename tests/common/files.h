#pragma once
// What the tests of programs and files share: a scratch path, a whole file,
// a float WAV to feed a reader, a program run to its end and the
// simulator's summary.
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace testfiles {

// `dir`/`name`, the folder made if it is not there yet.
inline std::string scratch(const std::filesystem::path& dir, const std::string& name) {
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::string write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Interleaved float samples, which a reader must clamp or convert.
inline bool write_float_wav(const std::string& path, int rate, int channels, const std::vector<float>& samples) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size()) / channels);
  sf_close(f);
  return true;
}

// The frames of 16-bit stereo a WAV's header says its data chunk holds, as
// a reader that trusts the header finds them; -1 when the header is no WAV's
// or claims more than the file holds.
inline long long wav_header_frames(const std::string& path) {
  std::string b = slurp(path);
  auto u32 = [&b](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
  };
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0 || u32(4) > b.size() - 8)
    return -1;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    std::size_t len = u32(at + 4);
    if (b.compare(at, 4, "data") == 0) return at + 8 + len <= b.size() ? static_cast<long long>(len / 4) : -1;
    at += 8 + len + (len & 1);
  }
  return -1;
}

// A device that takes nothing (as /dev/full), made in `dir` where we may
// make one, so that a fault under test removes no node of the system's.
inline std::string full_device(const std::filesystem::path& dir) {
  std::string node = (dir / "full").string();
  if (std::filesystem::exists(node) || ::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) return node;
  return "/dev/full";
}

inline bool is_char_device(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

struct Outcome {
  int status;          // the exit status; -1 when it did not exit
  std::string output;  // what it wrote to its stdout
};

// A shell command run to its end; redirections are the caller's.
inline Outcome run_command(const std::string& cmd) {
  Outcome r{-1, {}};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.output.append(buf.data(), n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// The count of guest instructions in the simulator's summary line.
inline std::string instructions_in(const std::string& summary) {
  std::smatch m;
  return std::regex_search(summary, m, std::regex("([0-9]+) instructions")) ? m[1].str() : "";
}

}  // namespace testfiles
