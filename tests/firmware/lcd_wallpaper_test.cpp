// lcd_putWallpaper on pictures placed in SDRAM, as the host places the
// countdown's wallpaper; results read from lcd_buffer.
#include <gtest/gtest.h>

#include <cstring>

#include "harness.h"
#include "screen.h"

namespace {

using namespace harness;

constexpr std::uint32_t kBmp = 0x0c500000;  // free SDRAM while main does not run
// First address past SDRAM. From kBmp up to here there are 0x300000 bytes, ample for the largest
// picture made below, 0x10000 + 38400 bytes.
constexpr std::uint32_t kSdramEnd = 0x0c800000;
// 320 pixels at 4 bits each make 160 bytes a row, and 240 rows make 38400 bytes, already a
// multiple of four per row, so no BMP padding is needed.
constexpr int kRowBytes = 160, kRows = 240;

class LcdWallpaper : public ::testing::Test {
 protected:
  // A 4-bit 320 x 240 BMP whose pixel data starts `offset` bytes into the file.
  void make_bmp(std::uint32_t offset) {
    // Writes straight into simulated memory. Of the header, the tests fill in just the magic and
    // the offset field; width, height and depth stay zero.
    std::uint8_t* f = h.bytes(kBmp, offset + kRowBytes * kRows);
    std::memset(f, 0, offset);
    f[0] = 'B';
    f[1] = 'M';
    // The offset is little-endian in bytes 10 to 13: 0x436 is stored as 36 04 00 00.
    for (int b = 0; b < 4; ++b) f[10 + b] = static_cast<std::uint8_t>(offset >> (8 * b));
    for (int r = 0; r < kRows; ++r)
      for (int x = 0; x < kRowBytes; ++x) f[offset + r * kRowBytes + x] = file_byte(r, x);
  }
  // Neighbouring bytes differ by 13 and neighbouring rows by 7, modulo 256, so a picture shifted
  // by a byte or a row does not compare equal.
  static std::uint8_t file_byte(int row, int x) { return static_cast<std::uint8_t>(row * 7 + x * 13 + 1); }
  void put(std::uint32_t bmp) { h.call("lcd_putWallpaper", {bmp}); }

  Harness h;
};

TEST_F(LcdWallpaper, BottomRowFirstAndInverted) {
  make_bmp(0x76);
  h.bytes(kBmp + 0x76, 1)[0] = 0x0f;  // first pixel pair of the file's first row: black, white
  // A fill unlike the expected picture, so that bytes the call leaves unwritten show up as
  // mismatches.
  std::memset(framebuffer(h), 0x5a, kLcdBufferSize);
  put(kBmp);
  const std::uint8_t* fb = framebuffer(h);
  EXPECT_EQ(fb[239 * kRowBytes], 0xf0) << "the file's first row is screen line 239";
  // The high nibble is the left pixel: 0x0f in the file becomes 0xf0, so x = 0 reads 0xf and x = 1
  // reads 0.
  EXPECT_EQ(h.call("lcd_getpixel", {0, 239}), 0xfu);
  EXPECT_EQ(h.call("lcd_getpixel", {1, 239}), 0x0u);
  int wrong = 0;
  for (int y = 0; y < kRows; ++y)
    for (int x = 0; x < kRowBytes; ++x) {
      std::uint8_t want = y == 239 && x == 0 ? 0xf0 : static_cast<std::uint8_t>(~file_byte(239 - y, x));
      // The count goes up on mismatches alone, and just the first five are printed.
      if (fb[y * kRowBytes + x] != want && wrong++ < 5)
        ADD_FAILURE() << "line " << y << " byte " << x << ": " << int(fb[y * kRowBytes + x]) << " not " << int(want);
    }
  EXPECT_EQ(wrong, 0);
}

TEST_F(LcdWallpaper, PixelDataStartsWhereTheOffsetFieldSays) {
  struct Case {
    std::uint32_t offset;
    const char* what;
  };
  const Case cases[] = {
      {0x76, "bytes 76 00 00 00: 16-colour palette"},
      {0x436, "bytes 36 04 00 00: a 256-colour header, still read as 4-bit data"},
      {0x10000, "bytes 00 00 01 00: the third byte counts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    make_bmp(c.offset);
    put(kBmp);
    // Checking the two ends is enough to fix the start: file_byte(239, 0) is 0x8a, shown as 0x75,
    // and file_byte(0, 159) is 0x14, shown as 0xeb.
    EXPECT_EQ(framebuffer(h)[0], static_cast<std::uint8_t>(~file_byte(239, 0)));
    EXPECT_EQ(framebuffer(h)[kLcdBufferSize - 1], static_cast<std::uint8_t>(~file_byte(0, kRowBytes - 1)));
  }
}

// Whatever the header says, nothing is read outside SDRAM (the board would
// take a data abort); bytes that would come from there are shown WHITE.
TEST_F(LcdWallpaper, NeverReadsOutsideSdram) {
  const std::uint32_t inside_rows = 10;
  const std::uint32_t data = kSdramEnd - inside_rows * kRowBytes;  // the file's last bytes end SDRAM
  make_bmp(0x76);
  std::uint32_t offset = data - kBmp;
  // Patched after make_bmp, which would otherwise write all 240 rows from that offset, past the
  // end of SDRAM. Here data is 0x0c7ff9c0 and the offset 0x2ff9c0.
  for (int b = 0; b < 4; ++b) h.bytes(kBmp + 10 + static_cast<std::uint32_t>(b), 1)[0] = static_cast<std::uint8_t>(offset >> (8 * b));
  // Copied before the call, so the comparison holds even if the call changes this memory.
  std::vector<std::uint8_t> tail(h.bytes(data, inside_rows * kRowBytes), h.bytes(data, inside_rows * kRowBytes) + inside_rows * kRowBytes);
  std::memset(framebuffer(h), 0x5a, kLcdBufferSize);
  put(kBmp);
  EXPECT_FALSE(h.machine().stopped()) << h.machine().stop_reason();
  const std::uint8_t* fb = framebuffer(h);
  for (std::uint32_t r = 0; r < inside_rows; ++r)
    for (int x = 0; x < kRowBytes; ++x)
      ASSERT_EQ(fb[(239 - r) * kRowBytes + static_cast<std::uint32_t>(x)], static_cast<std::uint8_t>(~tail[r * kRowBytes + static_cast<std::uint32_t>(x)]))
          << "file row " << r;
  for (std::uint32_t i = 0; i < (kRows - inside_rows) * kRowBytes; ++i) ASSERT_EQ(fb[i], 0) << "byte " << i;

  struct Case {
    std::uint32_t bmp;
    const char* what;
  };
  const Case cases[] = {{kBmp, "offset 0x80000000"}, {0x00001000, "the file itself outside SDRAM"},
                        {kSdramEnd - 12, "the offset field past the end"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Sets the top byte of the offset field; the lower bytes stay as patched above, so the start
    // lies far beyond SDRAM.
    if (c.bmp == kBmp) h.bytes(kBmp + 13, 1)[0] = 0x80;
    std::memset(framebuffer(h), 0x5a, kLcdBufferSize);
    put(c.bmp);
    ASSERT_FALSE(h.machine().stopped()) << h.machine().stop_reason();
    for (std::uint32_t i = 0; i < kLcdBufferSize; ++i) ASSERT_EQ(framebuffer(h)[i], 0) << "byte " << i;
  }
}

}  // namespace
