// Files the program writes: replaced whole or not at all, a device never
// removed, paths checked before a run, and a stream's first error kept.
#include "core/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "common/files.h"
#include "host/trace/vcd.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

// The path is built once per process, with the process id in it so that test runs side by side do
// not share files. Creating the directory again on later calls does nothing.
fs::path dir() {
  static fs::path d = fs::temp_directory_path() / ("s3cev40-output-file-" + std::to_string(::getpid()));
  fs::create_directories(d);
  return d;
}

std::string full_device() { return testfiles::full_device(dir()); }
using testfiles::is_char_device;

TEST(OutputFile, ReplacedWholeOrLeftAsItWas) {
  std::string fresh = (dir() / "fresh.txt").string(), old = (dir() / "old.txt").string();
  std::string link = (dir() / "link.txt").string(), target = (dir() / "target.txt").string();
  fs::remove(fresh);
  testfiles::write_file(old, "old");
  ::chmod(old.c_str(), 0640);
  testfiles::write_file(target, "before");
  // create_symlink throws when the name is already taken, so a leftover link has to go first.
  fs::remove(link);
  fs::create_symlink(target, link);

  std::string error;
  ASSERT_TRUE(replace_file(fresh, "new", &error)) << error;
  EXPECT_EQ(testfiles::slurp(fresh), "new");
  ASSERT_TRUE(replace_file(old, "replaced", &error)) << error;
  EXPECT_EQ(testfiles::slurp(old), "replaced");
  EXPECT_EQ(fs::status(old).permissions() & fs::perms::all, fs::perms(0640)) << "the file keeps its mode";
  ASSERT_TRUE(replace_file(link, "through", &error)) << error;
  EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
  EXPECT_EQ(testfiles::slurp(target), "through");

  // Writes to this device fail for want of space. The error text must be the path, a colon and the
  // system's own message, and the device node must survive the failed attempt.
  std::string device = full_device();
  EXPECT_FALSE(replace_file(device, "png", &error));
  EXPECT_EQ(error, device + ": No space left on device");
  EXPECT_TRUE(is_char_device(device)) << "a device is written, never replaced or removed";
  EXPECT_FALSE(replace_file(dir().string(), "x", &error));
  EXPECT_NE(error.find("is a directory"), std::string::npos) << error;
  EXPECT_FALSE(replace_file((dir() / "no" / "such.txt").string(), "x", &error));
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;

  // By now both successful and failed replacements have run, so this covers the clean-up on either
  // way out.
  for (const auto& e : fs::directory_iterator(dir()))
    EXPECT_NE(e.path().extension(), ".tmp") << e.path() << ": a temporary left behind";
}

TEST(OutputFile, PathsAreCheckedBeforeAnythingIsWritten) {
  std::string file = testfiles::write_file((dir() / "exists.txt").string(), "x");
  for (const std::string& ok : {file, (dir() / "new.png").string(), std::string("/dev/null")}) {
    SCOPED_TRACE(ok);
    EXPECT_NO_THROW(check_output_path(ok));
  }
  // The third row uses a regular file as if it were a directory, which the system reports
  // differently from a directory that is missing.
  struct Case {
    std::string path, says;
  } refused[] = {
      {dir().string(), "is a directory"},
      {(dir() / "missing" / "x.png").string(), "No such file or directory"},
      {file + "/x.png", "Not a directory"},
      {"", "an empty file name"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.path);
    try {
      check_output_path(c.path);
      // Reached only when the check returns without throwing. An exception of another type is not
      // caught here and fails the test as well.
      ADD_FAILURE() << "taken";
    } catch (const OutputFileError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  EXPECT_FALSE(fs::exists(dir() / "new.png")) << "a check creates nothing";
}

TEST(OutputFile, AStreamKeepsItsFirstErrorNamingTheFile) {
  std::string device = full_device();
  // Opening succeeds and the first write fails, so the error comes back as a return value and
  // stays readable in error(). A file that cannot be opened at all throws from the constructor
  // instead, as the last line of the test shows.
  OutputStream out(device);
  EXPECT_FALSE(out.write("abc", 3));
  EXPECT_FALSE(out.ok());
  EXPECT_EQ(out.error(), device + ": No space left on device");
  EXPECT_THROW(OutputStream((dir() / "no" / "such.vcd").string()), OutputFileError);
}

// A dump cut short (the program killed) is whole lines up to a second of
// virtual time ago at most, while the writer is still open.
TEST(OutputFile, AValueChangeDumpReachesTheFileOnceASecond) {
  std::string path = (dir() / "open.vcd").string();
  host::VcdWriter vcd(path);
  int led = vcd.declare("leds", "left", 1, 0);
  // Changes fall every quarter of a second up to 2.5 s, and i & 1 flips the value each time. The
  // eighth lands on 2 s, which the dump writes as #2000000000, in nanoseconds.
  for (int i = 1; i <= 10; ++i) vcd.change(led, static_cast<Time>(i) * kSecond / 4, i & 1);
  // Read while vcd is still open, so nothing here depends on its destructor writing out the rest.
  std::string on_disk = testfiles::slurp(path);
  ASSERT_FALSE(on_disk.empty());
  EXPECT_EQ(on_disk.back(), '\n');
  EXPECT_NE(on_disk.find("\n#2000000000\n"), std::string::npos) << on_disk;
  EXPECT_TRUE(vcd.ok());

  host::VcdWriter full(full_device());
  int sig = full.declare("leds", "left", 1, 0);
  // Two seconds of virtual time are enough to make the writer go to the file, so the failure shows
  // without closing it.
  full.change(sig, 2 * kSecond, 1);
  EXPECT_NE(full.error().find("No space left on device"), std::string::npos) << full.error();
}

}  // namespace
}  // namespace sim
