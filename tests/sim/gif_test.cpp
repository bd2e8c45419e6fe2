// The GIF recorder's files, decoded again with giflib: each picture as the
// panel showed it and for as long, in the hundredths GIF counts.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/gif_frames.h"
#include "host/media/gif.h"

namespace sim::host {
namespace {

using Image = GifWriter::Image;
constexpr int kW = board::LcdPanel::kWidth;
// The cast drops any fraction of a Time unit instead of rounding, so a product such as i * 16.8 ms
// lands on the whole unit at or below it.
constexpr Time ms(double v) { return static_cast<Time>(v * static_cast<double>(kMillisecond)); }

using gif_frames::decode;
using gif_frames::Shown;

Image filled(std::uint8_t level) {
  Image img;
  img.fill(level);
  return img;
}

// A picture's delay is the gap to the next add, and the last one's end comes only from finish. The
// gaps of 100, 250 and 650 ms give 10, 25 and 65 hundredths, together the 1000 ms that duration
// reports.
TEST(GifWriter, EachPictureHeldAsLongAsThePanelShowedIt) {
  auto w = GifWriter::to_memory();
  Image a = filled(0), b = filled(15), c = filled(7);
  c[123] = 3;
  w->add(a, ms(1000));  // time counts from the first picture
  w->add(b, ms(1100));
  w->add(c, ms(1350));
  ASSERT_TRUE(w->finish(ms(2000))) << w->error();
  std::vector<Shown> shown = decode(w->bytes());
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].picture, a);
  EXPECT_EQ(shown[1].picture, b);
  EXPECT_EQ(shown[2].picture, c);
  EXPECT_EQ(shown[0].delay, 10);
  EXPECT_EQ(shown[1].delay, 25);
  EXPECT_EQ(shown[2].delay, 65);
  EXPECT_EQ(w->duration(), ms(1000));
}

TEST(GifWriter, AtTheLcdsFrameRateNoDelayIsShorterThanTwoHundredthsAndTheTimeLineStays) {
  auto w = GifWriter::to_memory();
  // At 1.68 hundredths a frame is shorter than the minimum delay of two, so some frames have to be
  // dropped or merged while the total still holds.
  const double period = 16.8;  // ms, the panel's frame
  Image img{};
  const int frames = 120;
  for (int i = 0; i < frames; ++i) {
    // Pixel i starts at 0 and gets a level from 1 to 15, so each frame differs from the one before
    // and none can be skipped as a repeat.
    img[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(1 + i % 15);  // a new picture every frame
    w->add(img, ms(i * period));
  }
  ASSERT_TRUE(w->finish(ms(frames * period)));
  std::vector<Shown> shown = decode(w->bytes());
  ASSERT_FALSE(shown.empty());
  int total = 0;
  for (const Shown& s : shown) {
    EXPECT_GE(s.delay, GifWriter::kMinTicks);
    total += s.delay;
  }
  // 120 frames of 16.8 ms are 201.6 hundredths; adding 0.5 before the cast rounds that to 202.
  EXPECT_EQ(total, static_cast<int>(frames * period / 10 + 0.5)) << "the pictures add up to the time recorded";
  EXPECT_GT(shown.size(), static_cast<std::size_t>(frames * 2 / 3)) << "most frames are kept";
  EXPECT_EQ(shown.back().picture, img) << "the last picture is the panel's last";
}

TEST(GifWriter, OnlyTheChangedRectangleIsStored) {
  auto w = GifWriter::to_memory();
  Image a = filled(0), b = a;
  b[static_cast<std::size_t>(100 * kW + 40)] = 15;
  b[static_cast<std::size_t>(102 * kW + 45)] = 15;
  w->add(a, 0);
  w->add(b, ms(500));
  w->add(b, ms(900));  // the same picture again: nothing new to see
  ASSERT_TRUE(w->finish(ms(1000)));
  std::vector<Shown> shown = decode(w->bytes());
  // How the repeated picture is stored is left open, so there may be more than two entries; just
  // the total of 100 hundredths and the final picture are fixed.
  ASSERT_GE(shown.size(), 2u);
  const GifImageDesc& d = shown[1].desc;
  EXPECT_EQ(std::tie(d.Left, d.Top, d.Width, d.Height), std::make_tuple(40, 100, 6, 3));
  EXPECT_EQ(shown.back().picture, b);
  int total = 0;
  for (const Shown& s : shown) total += s.delay;
  EXPECT_EQ(total, 100);
}

// GIF keeps a delay in 16 bits, at most 65535 hundredths. 1000 s are 100000 hundredths and need
// two entries; the test checks their sum, not where the split falls.
TEST(GifWriter, AHoldLongerThanOneDelayCanCarryIsSplit) {
  auto w = GifWriter::to_memory();
  w->add(filled(3), 0);
  ASSERT_TRUE(w->finish(1000 * kSecond));
  std::vector<Shown> shown = decode(w->bytes());
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].delay + shown[1].delay, 100000);
  EXPECT_EQ(shown[1].picture, filled(3));
}

TEST(GifWriter, AFileThatCannotBeCreatedIsNamedInTheError) {
  std::string error;
  EXPECT_EQ(GifWriter::to_file("/nonexistent-dir/x.gif", &error), nullptr);
  EXPECT_NE(error.find("/nonexistent-dir/x.gif"), std::string::npos) << error;

  // The process id in the name keeps test runs going on at the same time from writing to one file.
  auto path = std::filesystem::temp_directory_path() / ("gif_test." + std::to_string(::getpid()) + ".gif");
  auto w = GifWriter::to_file(path.string(), &error);
  ASSERT_NE(w, nullptr) << error;
  w->add(filled(9), 0);
  ASSERT_TRUE(w->finish(ms(200)));
  // The writer still exists here, so finish itself must have put all the bytes on disk.
  EXPECT_EQ(std::filesystem::file_size(path), w->size());
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace sim::host
