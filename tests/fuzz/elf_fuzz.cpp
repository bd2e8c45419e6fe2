// The loader on any file given as the image: parsed, then placed in SDRAM.
#include <cstdint>
#include <vector>

#include "cpu/cpu.h"
#include "board/description.h"
#include "monitor/elf_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::vector<std::uint8_t> sdram(sim::kS3cev40.sdram.size);
  try {
    sim::ElfImage img = sim::ElfImage::parse(std::vector<std::uint8_t>(data, data + size), "fuzz.elf");
    img.place(sdram.data(), sim::kS3cev40.sdram.base, sim::kS3cev40.sdram.size);
    img.find("main");
    img.at(img.entry());
  } catch (const sim::ImageError&) {
  }
  return 0;
}
