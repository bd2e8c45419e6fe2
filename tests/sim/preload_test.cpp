/*
 * Exercises the path of a file into simulated SDRAM: an argument of the form file@address is
 * parsed into an entry, merged into a list keyed by address, and the whole list is checked and
 * then copied into a byte vector that plays the memory. The fixture creates the input files and
 * removes them afterwards. Bad arguments throw std::invalid_argument at parsing, while files that
 * cannot be placed throw std::runtime_error, whose text must name the file or address at fault.
 */
#include "monitor/preload.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "board/description.h"

namespace sim {
namespace {

// The literal addresses in the tests rely on a base of 0x0c000000 and a size of 8 MiB, so a change
// in the board description has to be followed there.
constexpr std::uint32_t kBase = kS3cev40.sdram.base, kSize = kS3cev40.sdram.size;

class PreloadTest : public ::testing::Test {
 protected:
  // The process id keeps parallel runs apart. The unnamed stream is closed at the end of its
  // statement, so the bytes are in the file before the path is returned.
  std::string file(const std::string& name, std::size_t bytes, std::uint8_t fill) {
    auto path = std::filesystem::temp_directory_path() / ("s3cev40-" + std::to_string(::getpid()) + "-" + name);
    std::ofstream(path, std::ios::binary) << std::string(bytes, static_cast<char>(fill));
    made.push_back(path);
    return path.string();
  }
  ~PreloadTest() override {
    for (auto& p : made) std::filesystem::remove(p);
  }
  // An empty result means that the list was placed. Only std::runtime_error is turned into text; a
  // parsing error would pass through.
  std::string error_of(const std::vector<Preload>& list) {
    try {
      place_preloads(sdram.data(), kBase, kSize, list);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "";
  }
  std::vector<std::filesystem::path> made;
  // Starts as all zeros for each test, so a byte that still reads 0 was not written by a file with
  // a nonzero fill.
  std::vector<std::uint8_t> sdram = std::vector<std::uint8_t>(kSize);
};

TEST_F(PreloadTest, ParsesFileAtAddress) {
  struct Case {
    const char* arg;
    const char* file;
    std::uint32_t address;
  };
  const Case good[] = {{"alarm.raw@0x0c350000", "alarm.raw", 0x0c350000},
                       {"a@b.raw@0x0C000000", "a@b.raw", 0x0c000000},
                       {"x.bmp@203489280", "x.bmp", 203489280}};
  for (const Case& c : good) {
    SCOPED_TRACE(c.arg);
    Preload p = parse_preload(c.arg);
    EXPECT_EQ(p.file, c.file);
    EXPECT_EQ(p.address, c.address);
  }
  // The last one is 2^32, one more than a 32-bit address can hold.
  for (const char* bad : {"alarm.raw", "@0x0c000000", "alarm.raw@", "alarm.raw@0x0c35zz", "a@-1", "a@0x100000000"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(parse_preload(bad), std::invalid_argument);
  }
}

TEST_F(PreloadTest, ReplacesTheEntryAtTheSameAddressOrAdds) {
  std::vector<Preload> list = default_preloads("/assets");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].file, "/assets/tiempo.bmp");
  EXPECT_EQ(list[0].address, 0x0c210000u);
  // An entry at this address is already in the defaults, so it is replaced in its position, index
  // 1. The next address is new and goes to the end, index 3.
  merge_preload(list, {"mine.raw", 0x0c350000});
  merge_preload(list, {"extra.bin", 0x0c700000});
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[1].file, "mine.raw");
  EXPECT_EQ(list[3].file, "extra.bin");
}

TEST_F(PreloadTest, PlacesEachFileAtItsAddress) {
  std::string a = file("a", 100, 0xaa), b = file("b", 10, 0xbb);
  place_preloads(sdram.data(), kBase, kSize, {{a, 0x0c210000}, {b, kBase + kSize - 10}});
  EXPECT_EQ(sdram[0x210000 - 1], 0);
  EXPECT_EQ(sdram[0x210000], 0xaa);
  EXPECT_EQ(sdram[0x210000 + 99], 0xaa);
  EXPECT_EQ(sdram[0x210000 + 100], 0);
  EXPECT_EQ(sdram[kSize - 1], 0xbb) << "a file may end at the last byte";
}

TEST_F(PreloadTest, AFileThatDoesNotFitIsNamedAndNothingIsPlaced) {
  std::string ok = file("ok", 4, 0x11), big = file("big", 11, 0x22);
  // Eleven bytes are to start ten bytes before the end. The good file comes first in the list, so
  // copying while checking would already have changed sdram[0].
  std::string err = error_of({{ok, 0x0c000000}, {big, kBase + kSize - 10}});
  EXPECT_NE(err.find(big), std::string::npos) << err;
  EXPECT_NE(err.find("longer than the SDRAM from 0x0c7ffff6 on (10 bytes)"), std::string::npos) << err;
  EXPECT_EQ(sdram[0], 0) << "validated before anything is copied";
  err = error_of({{ok, 0x0b000000}});
  EXPECT_NE(err.find(ok), std::string::npos) << err;
}

TEST_F(PreloadTest, OverlapsAndMissingFilesAreNamed) {
  std::string a = file("a", 0x100, 1), b = file("b", 0x100, 2);
  // The first file covers 0x0c400000 to 0x0c4000ff, so the second shares exactly one byte with it;
  // at 0x0c400100 it would start just behind.
  std::string err = error_of({{a, 0x0c400000}, {b, 0x0c4000ff}});
  EXPECT_NE(err.find("overlaps"), std::string::npos) << err;
  EXPECT_NE(err.find(a), std::string::npos);
  EXPECT_NE(err.find(b), std::string::npos);
  EXPECT_EQ(error_of({{a, 0x0c400000}, {b, 0x0c400100}}), "") << "adjacent is fine";
  err = error_of({{"/nonexistent/tiempo.bmp", 0x0c210000}});
  EXPECT_NE(err.find("/nonexistent/tiempo.bmp"), std::string::npos) << err;
}

// A file is read no further than the SDRAM it lands in, so an endless one is
// refused after a few megabytes; a directory or an empty file is named.
TEST_F(PreloadTest, UnusableFilesAreRefusedNamingTheOptionWithoutReadingThemWhole) {
  struct Case {
    std::string arg;
    std::string says;
  };
  std::string dir = std::filesystem::temp_directory_path().string();
  // The address in the last row is the first one past the 8 MiB, so it is refused whatever the
  // length of the file.
  const Case cases[] = {
      {"/dev/zero@0x0c500000", "--preload /dev/zero@0x0c500000: /dev/zero: is longer than the SDRAM from 0x0c500000 on"},
      {dir + "@0x0c500000", "--preload " + dir + "@0x0c500000: " + dir + ": is a directory"},
      {"/no/such.raw@0x0c500000", "/no/such.raw: cannot open it: No such file or directory"},
      {file("x", 4, 1) + "@0x0c800000", "0x0c800000 lies outside SDRAM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    EXPECT_NE(error_of({parse_preload(c.arg)}).find(c.says), std::string::npos) << error_of({parse_preload(c.arg)});
  }
}

TEST_F(PreloadTest, AnEmptyFileIsPlacedAsNothing) {
  std::string empty = file("empty", 0, 0), a = file("a", 4, 0xaa);
  EXPECT_EQ(error_of({{empty, 0x0c500000}, {a, 0x0c500000 + 4}}), "");
  EXPECT_EQ(sdram[0x500000], 0);
  EXPECT_EQ(sdram[0x500004], 0xaa);
}

}  // namespace
}  // namespace sim
