/*
 * Checks the asset code at three levels: bytes and pixels in memory, the built command-line
 * program, and the measured shape of the generated sounds. The picture tests encode a Picture and
 * read it back through a small decoder that follows the firmware's addressing, so that encoder and
 * reader are compared independently. The tool test runs the real executable and judges its exit
 * status, its messages and the last file it writes. The sound tests use loudness and zero-crossing
 * pitch over chosen time windows instead of comparing samples, so the windows must agree with the
 * note and burst times in sounds.cpp.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "bmp.h"
#include "common/files.h"
#include "host/media/png.h"
#include "picture.h"
#include "sounds.h"

namespace assets {
namespace {

// Reads a little-endian 32-bit value; the caller must ensure that at + 3 is inside the vector. The
// top byte is widened to unsigned first, because shifting it by 24 as an int could reach the sign
// bit.
std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The pixel (x, y) as the firmware's wallpaper routine finds it: offset at
// byte 10, rows of 160 bytes from the bottom, left pixel in the high nibble.
int firmware_pixel(const std::vector<std::uint8_t>& bmp, int x, int y) {
  // For (0, 0) this is byte 118 + 160 * 239 = 38358, the start of the last stored row; (0, 239) is
  // byte 118, the first pixel byte.
  std::uint8_t b = bmp[u32(bmp, 10) + static_cast<std::size_t>(160 * (kHeight - 1 - y) + x / 2)];
  return x % 2 ? b & 0xf : b >> 4;
}

TEST(AssetBmp, HeaderAndLayoutAreWhatTheFirmwareReads) {
  Picture p;
  // The brightnesses are whole fifteenths (15, 0 and 8), which the dither cannot move to a
  // neighbouring level, so exact values can be expected below. The white stripe is only one pixel
  // wide and ten rows high, so swapped nibbles or a flipped picture would show.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) p.at(x, y) = (y < 10 && x == 0) ? 1.0f : (x >= 160 ? 0.0f : 8.0f / 15);
  std::vector<std::uint8_t> b = encode_bmp(p);
  ASSERT_EQ(b.size(), 118u + 38400u);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  EXPECT_EQ(u32(b, 2), b.size());
  EXPECT_EQ(u32(b, 10), 118u);
  EXPECT_EQ(u32(b, 18), 320u);
  EXPECT_EQ(u32(b, 22), 240u) << "positive height: bottom-up";
  EXPECT_EQ(b[28], 4) << "bits per pixel";
  EXPECT_EQ(u32(b, 30), 0u) << "uncompressed";
  for (int i = 0; i < 16; ++i) EXPECT_EQ(b[54 + 4 * i], i * 17) << "grey palette, 0 black to 15 white";
  EXPECT_EQ(firmware_pixel(b, 0, 0), 15) << "top-left white";
  EXPECT_EQ(firmware_pixel(b, 1, 0), 8);
  EXPECT_EQ(firmware_pixel(b, 0, 239), 8);
  EXPECT_EQ(firmware_pixel(b, 200, 0), 0);
}

TEST(AssetBmp, DitheringKeepsTheMeanBrightness) {
  Picture p;
  for (float& v : p.v) v = 0.37f;
  std::vector<std::uint8_t> b = encode_bmp(p);
  double sum = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) sum += firmware_pixel(b, x, y);
  // 0.37 * 15 is 5.55, between two levels. In each 4 x 4 tile 9 pixels become 6 and 7 become 5, a
  // mean of 5.5625, or 0.3708 of full brightness. The 16 x 16 block holds whole tiles, so no
  // partial tile skews the mean.
  EXPECT_NEAR(sum / 256 / 15, 0.37, 0.01);
}

TEST(AssetBmp, APngIsFittedWithBarsAndKeepsItsGreys) {
  std::string path = (std::filesystem::temp_directory_path() / ("assets-" + std::to_string(::getpid()) + ".png")).string();
  // Scaled by 0.5 to fit the width, this becomes 320 x 120 and fills rows 60 to 179. The change
  // from white to grey at source column 320 falls at output column 160.
  sim::host::GreyPicture in{640, 240, std::vector<std::uint8_t>(640 * 240)};
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 640; ++x) in.grey[static_cast<std::size_t>(y * 640 + x)] = x < 320 ? 255 : 85;
  ASSERT_TRUE(sim::host::write_png(path, in));
  Picture p = read_png(path);
  std::filesystem::remove(path);
  EXPECT_FLOAT_EQ(p.at(10, 10), 0.0f) << "bar above: the picture is half as high";
  EXPECT_FLOAT_EQ(p.at(10, 230), 0.0f) << "bar below";
  EXPECT_FLOAT_EQ(p.at(10, 120), 1.0f);
  EXPECT_NEAR(p.at(300, 120), 85.0f / 255, 1e-6);
  EXPECT_THROW(read_png("/nonexistent.png"), std::runtime_error);
}

// A strip far thinner than an output pixel lands on its own rows, its grey
// kept: the pixels around it are the bar, not the strip counted many times.
TEST(AssetBmp, AThinStripIsFittedToItsOwnRows) {
  // The scale is 0.02, so the strip is 0.02 pixels high and lies from 119.99 to 120.01. It touches
  // rows 119 and 120 and no others.
  sim::host::GreyPicture strip{16000, 1, std::vector<std::uint8_t>(16000, 170)};
  Picture p = fit_picture(strip);
  for (int x : {0, 160, 319}) {
    SCOPED_TRACE(x);
    EXPECT_NEAR(p.at(x, 119), 170.0f / 255, 1e-6);
    EXPECT_NEAR(p.at(x, 120), 170.0f / 255, 1e-6);
    EXPECT_FLOAT_EQ(p.at(x, 118), 0.0f);
    EXPECT_FLOAT_EQ(p.at(x, 121), 0.0f);
  }
  EXPECT_THROW(fit_picture(sim::host::GreyPicture{}), std::runtime_error);
}

using testfiles::Outcome;

// Standard error is folded into the captured output so that messages can be searched, and empty
// input keeps the tool from waiting on a terminal. The arguments are pasted in unquoted, so spaces
// separate them.
Outcome run_tool(const std::string& args) {
  return testfiles::run_command(std::string(ASSETS_PROGRAM) + " " + args + " 2>&1 </dev/null");
}

// The tool's exit statuses are the simulator's: 0 done, 2 bad arguments or
// a file that cannot be used, with a message naming it.
TEST(AssetTool, ExitStatusesAndMessagesNameWhatIsWrong) {
  std::string dir = (std::filesystem::temp_directory_path() / ("assets-tool-" + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(dir);
  std::string wide = dir + "/wide.png", wav = dir + "/nan.wav", raw = dir + "/out.raw";
  ASSERT_TRUE(sim::host::write_png(wide, {17000, 1, std::vector<std::uint8_t>(17000, 9)}));
  // The file already has the output rate, so each sample gives one frame, and the four mono
  // samples fill exactly the 16 bytes asked for below.
  ASSERT_TRUE(testfiles::write_float_wav(wav, 31250, 1, {0.5f, std::nanf(""), 3.0f, -3.0f}));

  struct Case {
    std::string args;
    int status;
    std::string says;
  };
  // The successful conversion must stay last, since the bytes it leaves in out.raw are checked
  // after the loop. 100000000 is a multiple of 4, so that case passes the whole-frame check and
  // reaches the SDRAM limit.
  const Case cases[] = {
      {"", 2, "A subcommand is required"},
      {"--help", 0, "generate"},
      {"paint x.png", 2, ""},
      {"bmp " + wide + " " + dir + "/o.bmp", 2, wide + ": a picture of 17000 x 1 pixels is larger than is taken"},
      {"bmp /nonexistent.png " + dir + "/o.bmp", 2, "/nonexistent.png"},
      {"sound " + wav + " " + raw + " --bytes 100000000", 2, "--bytes 100000000 is more than the whole SDRAM"},
      {"sound " + wav + " " + dir + "/no/such/dir.raw --bytes 16", 2, dir + "/no/such/dir.raw: cannot write it"},
      {"sound " + wav + " " + raw + " --bytes 16", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Outcome r = run_tool(c.args);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
  }
  // The last case: NaN is silence, samples beyond full scale are clamped.
  std::vector<std::uint8_t> bytes(16);
  FILE* out = std::fopen(raw.c_str(), "rb");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), out), 16u);
  std::fclose(out);
  // Each mono sample appears twice, left and right: 0.5 is 0x4000, NaN is 0, 3.0 stops at 0x7fff
  // and -3.0 at 0x8000, all low byte first.
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x00, 0x40, 0x00, 0x40, 0, 0, 0, 0, 0xff, 0x7f, 0xff, 0x7f, 0x00,
                                              0x80, 0x00, 0x80}));
  std::filesystem::remove_all(dir);
}

TEST(AssetPicture, TheHourglassIsShadedNotAPattern) {
  Picture p = hourglass();
  std::set<int> levels;
  std::vector<std::uint8_t> b = encode_bmp(p);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) levels.insert(firmware_pixel(b, x, y));
  EXPECT_EQ(levels.size(), 16u) << "the whole grey scale is used";
  // All the sand has run down: grain in the bottom bulb, clear glass above.
  auto roughness = [&](int y0, int y1) {
    // Mean brightness step between horizontal neighbours in the middle columns. It reads the
    // Picture and not the encoded levels, so that dithering does not count as grain.
    double s = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 150; x < 170; ++x) s += std::abs(p.at(x + 1, y) - p.at(x, y));
    return s / ((y1 - y0) * 20);
  };
  EXPECT_GT(roughness(185, 200), 3 * roughness(50, 70));
}

// Estimates pitch from sign changes in the left channel, two per cycle: 176 changes in 0.1 s give
// 880 Hz. Over such a window one change is worth 5 Hz. Overtones can add crossings, so callers
// compare results or use wide bounds. The clip must reach t1, which must be later than t0.
double dominant_hz(const std::vector<AudioFrame>& f, double t0, double t1) {
  int crossings = 0;
  std::size_t a = static_cast<std::size_t>(t0 * kFrameRate), z = static_cast<std::size_t>(t1 * kFrameRate);
  for (std::size_t i = a + 1; i < z; ++i) crossings += (f[i - 1].left < 0) != (f[i].left < 0);
  return crossings / 2.0 / (t1 - t0);
}

// Root mean square of the left channel in sample units, where full scale is 32767. The window must
// hold at least one frame, because the sum is divided by its length.
double rms(const std::vector<AudioFrame>& f, double t0, double t1) {
  double s = 0;
  std::size_t a = static_cast<std::size_t>(t0 * kFrameRate), z = static_cast<std::size_t>(t1 * kFrameRate);
  for (std::size_t i = a; i < z; ++i) s += static_cast<double>(f[i].left) * f[i].left;
  return std::sqrt(s / static_cast<double>(z - a));
}

TEST(AssetSounds, TheStartChimeRisesAndDiesAway) {
  std::vector<AudioFrame> f = start_chime(kStartSoundBytes / kBytesPerFrame);
  ASSERT_EQ(f.size(), 32000u);
  // Notes start at 0, 0.16, 0.32 and 0.48 s; each window keeps 0.03 s clear of the note starts
  // around it. Earlier notes are still ringing, so only the order of the pitches is tested.
  double first = dominant_hz(f, 0.03, 0.13), second = dominant_hz(f, 0.19, 0.29), third = dominant_hz(f, 0.35, 0.45);
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  EXPECT_GT(rms(f, 0.0, 0.2), 3000);
  // The fade leaves the last frame about 0.0004 of its level. With a peak of 0.6 of full scale
  // that is at most about 8 per channel.
  EXPECT_LT(std::abs(int{f.back().left}) + std::abs(int{f.back().right}), 20) << "ends in silence, no click";
}

TEST(AssetSounds, TheAlarmRingsInBurstsAtABellsPitch) {
  std::vector<AudioFrame> f = alarm_ring(kAlarmBytes / kBytesPerFrame);
  ASSERT_EQ(f.size(), 128000u);
  // A burst lasts 0.42 s and the rest 0.20 s, so the first window is inside a burst and the second
  // ends as the next begins. The bells still decay during the rest, which is why the pause is held
  // to half the level and not to silence.
  double ring = rms(f, 0.1, 0.4), pause = rms(f, 0.55, 0.62);
  EXPECT_GT(ring, 4000);
  EXPECT_LT(pause, ring / 2) << "the hammer rests between bursts";
  EXPECT_GT(rms(f, 0.7, 1.0), 4000) << "and strikes again";
  double hz = dominant_hz(f, 0.1, 0.4);
  EXPECT_GT(hz, 1500);
  EXPECT_LT(hz, 5000);
  bool stereo = false;
  // 5000 frames are 0.16 s, enough for both bells to have been struck.
  for (std::size_t i = 0; i < 5000; ++i) stereo |= f[i].left != f[i].right;
  EXPECT_TRUE(stereo) << "one bell on each side";
}

TEST(AssetSounds, RawIsLittleEndianLeftFirstAndExactlySized) {
  // The values show byte order and sign: -2 is stored as fe ff and -32768 as 00 80. Two frames
  // take 8 of the 12 bytes, so the last four must be zero.
  std::vector<AudioFrame> f = {{0x1234, -2}, {-32768, 32767}};
  std::vector<std::uint8_t> r = to_raw(f, 12);
  EXPECT_EQ(r, (std::vector<std::uint8_t>{0x34, 0x12, 0xfe, 0xff, 0x00, 0x80, 0xff, 0x7f, 0, 0, 0, 0}));
  EXPECT_EQ(to_raw(f, 4).size(), 4u) << "cut";
}

}  // namespace
}  // namespace assets
