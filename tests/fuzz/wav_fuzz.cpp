// WAV reading on any file given to --mic or `s3cev40-assets sound`: the bytes
// go through a memory file so that the reader opens it by name, as it does
// the user's; the microphone's stream and a whole conversion both take it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "host/media/wav.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int fd = memfd_create("fuzz.wav", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  try {
    sim::host::read_wav_frames(path, 31250, 1 << 16);
    sim::host::WavSource mic(path, 31250);
    for (int i = 0; i < 5000; ++i) mic.next();
  } catch (const std::runtime_error&) {
  }
  return 0;
}
