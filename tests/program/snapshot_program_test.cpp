// --snapshot-at and --restore as a user runs them: a board snapshotted at
// 20 s, restored and run 20 s more, ends as a straight 40 s run does, also
// when the snapshot falls inside the stopwatch or a recording; a file that
// is no snapshot of this image is refused with status 2.
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/files.h"

namespace {

using testfiles::instructions_in;
using testfiles::Outcome;

// Runs the simulator without a window and judges it by its exit status, its output and the files
// it writes. The comparing tests let a straight run write a snapshot on its way, restore that file
// in a second run, and require the same instruction count and the same screenshot, byte for byte.
// The refusal test spoils the snapshot or the image instead. Input comes from /dev/null, so a run
// cannot wait for or take keys from the terminal of the tests.
Outcome run(const std::string& args) {
  return testfiles::run_command(std::string(SIM_PROGRAM) + " --headless --serial none " + args + " 2>&1 </dev/null");
}

std::string scratch(const std::string& name) { return testfiles::scratch(TEST_OUTPUT_DIR, "snapshot_" + name); }

// The straight run plays both parts and the restored run only `after`, whose times must therefore
// lie past 20 s. The name becomes part of file names and of the test's name, so it may hold only
// letters, digits and underscores.
struct Case {
  const char* name;
  const char* before;  // script lines before 20 s (absolute times)
  const char* after;   // and after it
};

const Case kCases[] = {
    {"MainScreen", "", ""},
    {"InsideTheStopwatch", "15s touch 72 180\n16s touch 160 195\n", "25s touch 120 195\n27s touch 195 195\n"},
    {"DuringARecording", "15s touch 252 180\n17s button left\n", "23s button left\n24s button left\n30s key 0\n"},
};

// The parameterised tests run under the suite name Runs/SnapshotProgram. The plain TESTs below can
// therefore use SnapshotProgram without two fixture classes meeting in one suite.
class SnapshotProgram : public ::testing::TestWithParam<Case> {};

TEST_P(SnapshotProgram, RestoredAndRunOnEndsAsTheStraightRun) {
  std::string n = GetParam().name;
  std::string whole = testfiles::write_file(scratch(n + "_whole.txt"), std::string(GetParam().before) + GetParam().after);
  std::string rest = testfiles::write_file(scratch(n + "_rest.txt"), GetParam().after);
  std::string snap = scratch(n + ".snap"), straight_png = scratch(n + "_straight.png"),
              restored_png = scratch(n + "_restored.png");
  // A file from an earlier run would let the check for existence pass without a new snapshot.
  std::filesystem::remove(snap);
  Outcome straight = run("--run-for 40s --script " + whole + " --snapshot-at 20s " + snap + " --screenshot " +
                         straight_png + " " FIRMWARE_ELF);
  ASSERT_EQ(straight.status, 0) << straight.output;
  ASSERT_TRUE(std::filesystem::exists(snap));
  // The length counts from the restored moment: 20 s in the snapshot and 20 s more make the 40 s
  // of the straight run.
  Outcome restored =
      run("--restore " + snap + " --run-for 20s --script " + rest + " --screenshot " + restored_png + " " FIRMWARE_ELF);
  ASSERT_EQ(restored.status, 0) << restored.output;
  // The counts agree only if the restored run includes the instructions executed before the
  // snapshot.
  EXPECT_EQ(instructions_in(restored.output), instructions_in(straight.output)) << restored.output;
  EXPECT_NE(restored.output.find("virtual 40.0"), std::string::npos) << restored.output;
  EXPECT_EQ(testfiles::slurp(restored_png), testfiles::slurp(straight_png));
}

INSTANTIATE_TEST_SUITE_P(Runs, SnapshotProgram, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A copy of the image with one byte of its last loadable segment changed: another build.
std::string other_build() {
  std::string path = scratch("other_build.elf");
  std::filesystem::copy_file(FIRMWARE_ELF, path, std::filesystem::copy_options::overwrite_existing);
  // libelf requires this call before it opens a file.
  elf_version(EV_CURRENT);
  int fd = open(path.c_str(), O_RDWR);
  Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
  // Segments without bytes in the file, such as zeroed data, are passed over, since there is
  // nothing in them to change. The loop ends when gelf_getphdr returns null after the last header.
  GElf_Phdr ph, last{};
  for (int i = 0; gelf_getphdr(elf, i, &ph); ++i)
    if (ph.p_type == PT_LOAD && ph.p_filesz > 0) last = ph;
  // Ends only the libelf handle; the descriptor stays open for the read and write below.
  elf_end(elf);
  unsigned char b = 0;
  // The last byte's place in the file: a segment at offset 0x1000 with 0x200 bytes gives 0x11ff.
  off_t at = static_cast<off_t>(last.p_offset + last.p_filesz - 1);
  EXPECT_EQ(pread(fd, &b, 1, at), 1);
  // Inverting all the bits changes the byte whatever its value was.
  b ^= 0xff;
  EXPECT_EQ(pwrite(fd, &b, 1, at), 1);
  close(fd);
  return path;
}

TEST(SnapshotProgram, RefusesWhatIsNoSnapshotOfThisImage) {
  std::string snap = scratch("refusals.snap");
  // The cases below are made from this snapshot, so without it the test stops.
  ASSERT_EQ(run("--run-for 1s --snapshot-at 500ms " + snap + " " FIRMWARE_ELF).status, 0);
  std::string good = testfiles::slurp(snap);
  struct Refusal {
    std::string name, file, image, says;
  };
  std::string cut = testfiles::write_file(scratch("cut.snap"), good.substr(0, good.size() / 2));
  std::string flipped = good;
  // One changed bit keeps the length, so the file must be reported as damaged and not as
  // truncated.
  flipped[flipped.size() / 2] ^= 0x40;
  const Refusal refusals[] = {
      {"foreign", testfiles::write_file(scratch("foreign.snap"), "GIF89a and so on\n"), FIRMWARE_ELF,
       "not a snapshot"},
      {"truncated", cut, FIRMWARE_ELF, "truncated"},
      {"corrupt", testfiles::write_file(scratch("flipped.snap"), flipped), FIRMWARE_ELF, "damaged"},
      {"other image", snap, other_build(), "another image"},
      {"missing", scratch("no_such.snap"), FIRMWARE_ELF, "no_such.snap"},
  };
  for (const Refusal& r : refusals) {
    Outcome o = run("--run-for 1s --restore " + r.file + " " + r.image);
    EXPECT_EQ(o.status, 2) << r.name << ": " << o.output;
    // The reason is checked as well as the status, since 2 alone would not tell one refusal from
    // another. For the missing file the message must name it.
    EXPECT_NE(o.output.find(r.says), std::string::npos) << r.name << ": " << o.output;
  }
}

// The script verb takes it at its line's time; durations count from that time.
TEST(SnapshotProgram, TheScriptVerbTakesOneThatRunsOnTheSame) {
  std::string snap = scratch("verb.snap"), straight_png = scratch("verb_straight.png"),
              restored_png = scratch("verb_restored.png");
  std::filesystem::remove(snap);
  std::string script = testfiles::write_file(scratch("verb.txt"), "15s touch 72 180\n20s snapshot " + snap + "\n");
  Outcome straight = run("--run-for 30s --script " + script + " --screenshot " + straight_png + " " FIRMWARE_ELF);
  ASSERT_EQ(straight.status, 0) << straight.output;
  // Needs no script, as the touch at 15 s is already part of the snapshot's state. From 20 s, 10 s
  // more reach the 30 s of the straight run.
  Outcome restored = run("--restore " + snap + " --run-for 10s --screenshot " + restored_png + " " FIRMWARE_ELF);
  ASSERT_EQ(restored.status, 0) << restored.output;
  EXPECT_EQ(instructions_in(restored.output), instructions_in(straight.output)) << restored.output;
  EXPECT_EQ(testfiles::slurp(restored_png), testfiles::slurp(straight_png));
  Outcome bad = run("--run-for 1s --script " +
                    testfiles::write_file(scratch("verb_bad.txt"), "0s snapshot /nonexistent/dir/x.snap\n") +
                    " " FIRMWARE_ELF);
  // Status 1 is that of a failed script line, while a file refused by --restore gives 2.
  EXPECT_EQ(bad.status, 1) << "a snapshot that cannot be written fails the script: " << bad.output;
}

TEST(SnapshotProgram, SaysWhenTheRunEndsBeforeTheSnapshot) {
  // The snapshot is due at 2 s and the run ends at 1 s, so the missing file has to show in both
  // status and message.
  Outcome o = run("--run-for 1s --snapshot-at 2s " + scratch("never.snap") + " " FIRMWARE_ELF);
  EXPECT_EQ(o.status, 2) << o.output;
  EXPECT_NE(o.output.find("no snapshot written"), std::string::npos) << o.output;
}

}  // namespace
