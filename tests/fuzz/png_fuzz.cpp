// PNG to wallpaper BMP, as `s3cev40-assets bmp` converts a user's picture.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "bmp.h"
#include "host/media/png.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sim::host::GreyPicture in;
  std::string error;
  if (!sim::host::decode_png(data, size, "fuzz.png", in, &error)) return 0;
  try {
    assets::encode_bmp(assets::fit_picture(in));
  } catch (const std::runtime_error&) {
  }
  return 0;
}
