/*
 * Turns 8-bit grey pictures into PNG files and back through libpng's simplified API. Writing
 * encodes into memory first, then hands the finished bytes over to replace the file. Reading
 * starts from a path or from a byte buffer; both open the image and then share one step that
 * checks the header and decodes the pixels. Failures come back as false, with a text in the error
 * string if one was given.
 */
#include "host/media/png.h"

#include <png.h>

#include <cstring>

#include "core/input_file.h"
#include "core/output_file.h"

namespace sim::host {

namespace {
void set(std::string* error, const char* what, const png_image& image) {
  if (error) *error = std::string(what) + ": " + image.message;
}
}  // namespace

bool write_png(const std::string& path, const GreyPicture& picture, std::string* error) {
  // libpng gets a bare pointer to the pixels, so a 3 x 2 picture must hold exactly 6 bytes or rows
  // would be read past its end.
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.grey.size() != static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height)) {
    if (error) *error = "picture size does not match its pixels";
    return false;
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_GRAY;
  // Encoded in memory, then the file replaced whole: libpng's own file
  // writer removes the path it could not finish, device or not.
  png_alloc_size_t size = 0;
  std::string bytes;
  // With no buffer the first call just reports the size needed; the second encodes into a string
  // of that size. A failure of either leaves size at 0, so one branch below reports both.
  if (png_image_write_to_memory(&image, nullptr, &size, 0, picture.grey.data(), 0, nullptr)) {
    bytes.resize(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, picture.grey.data(), 0, nullptr)) size = 0;
  }
  if (size == 0) {
    set(error, ("cannot encode " + path).c_str(), image);
    return false;
  }
  bytes.resize(size);
  return replace_file(path, bytes, error);
}

namespace {
// After png_image_begin_read_*: the header's size checked, then the pixels.
bool finish_read(png_image& image, const std::string& name, GreyPicture& picture, std::string* error) {
  // The product is taken in 64 bits so that it cannot wrap. 16384 x 4096 is exactly 2^26 pixels
  // and passes; 16384 x 16384 keeps to the side limit and is still refused.
  if (image.width > kMaxPngSide || image.height > kMaxPngSide ||
      std::uint64_t{image.width} * image.height > kMaxPngPixels) {
    if (error)
      *error = name + ": a picture of " + std::to_string(image.width) + " x " + std::to_string(image.height) +
               " pixels is larger than is taken (" + std::to_string(kMaxPngSide) + " on a side, " +
               std::to_string(kMaxPngPixels) + " pixels)";
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_GRAY;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  // With no background given, libpng composites transparency onto what the buffer holds, so these
  // zeros make see-through pixels come out black.
  picture.grey.assign(static_cast<std::size_t>(image.width) * image.height, 0);
  if (!png_image_finish_read(&image, nullptr, picture.grey.data(), 0, nullptr)) {
    set(error, ("cannot decode " + name).c_str(), image);
    png_image_free(&image);
    return false;
  }
  return true;
}
}  // namespace

bool read_png(const std::string& path, GreyPicture& picture, std::string* error) {
  try {
    check_input_file(path);
  } catch (const InputFileError& e) {
    if (error) *error = e.what();
    return false;
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    set(error, ("cannot read " + path).c_str(), image);
    return false;
  }
  return finish_read(image, path, picture, error);
}

bool decode_png(const std::uint8_t* data, std::size_t size, const std::string& name, GreyPicture& picture,
                std::string* error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) {
    set(error, ("cannot read " + name).c_str(), image);
    return false;
  }
  return finish_read(image, name, picture, error);
}

GreyPicture panel_picture(const board::LcdPanel& panel) {
  return GreyPicture{board::LcdPanel::kWidth, board::LcdPanel::kHeight, panel.grey8()};
}

bool write_panel_png(const std::string& path, const board::LcdPanel& panel, std::string* error) {
  return write_png(path, panel_picture(panel), error);
}

}  // namespace sim::host
