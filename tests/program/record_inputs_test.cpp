// --record-inputs as a user runs it: a scripted session, recorded and run
// again from the recording, ends with the same picture and instruction
// count; presses held until released, moving touches and console bytes of
// every kind come back as they went in, and the calibrating person's
// touches are no input of the session.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "common/files.h"
#include "host/script/input_recorder.h"

namespace {

using testfiles::instructions_in;
using testfiles::Outcome;

Outcome run(const std::string& args) {
  return testfiles::run_command(std::string(SIM_PROGRAM) + " --headless --serial none " + args + " 2>&1 </dev/null");
}

std::string scratch(const std::string& name) { return testfiles::scratch(TEST_OUTPUT_DIR, "record_inputs_" + name); }

TEST(RecordInputs, ASessionReplayedFromItsRecordingEndsTheSame) {
  // The stopwatch started and lapped, a swipe, odd console bytes, a key held
  // for an odd time, a button held until released.
  std::string session = testfiles::write_file(
      scratch("session.txt"),
      "0s wait-text 19 32 2 \"12:00:0\" 20s\n+0s touch 72 180\n+1s touch 160 195\n+1s swipe 10 10 100 100 300ms\n"
      "+2s touch 120 195\n+100ms uart \"ab\\x01\\\"\\n\"\n+1s key 1 77ms\n+1s button-down left\n+333ms button-up left\n"
      "+1s touch 50 35\n");
  std::string recording = scratch("recording.txt"), first = scratch("first.png"), again = scratch("again.png");
  Outcome a = run("--script " + session + " --run-for 15s --record-inputs " + recording + " --screenshot " + first +
                  " " FIRMWARE_ELF);
  ASSERT_EQ(a.status, 0) << a.output;
  std::string text = testfiles::slurp(recording);
  for (const char* line : {" touch 72 180 150ms\n", " touch-down 100 100\n", " touch-up\n", " uart \"ab\\x01\\\"\\n\"\n",
                           " key 1 77ms\n", " button-down left\n", " button-up left\n", " quit\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  // The calibration targets were touched before the main screen, by the board's own person: not recorded.
  std::istringstream lines(text);
  std::string opening;
  while (std::getline(lines, opening) && opening.rfind('#', 0) == 0) {
  }
  EXPECT_NE(opening.find(" touch 72 180 "), std::string::npos) << text;

  Outcome b = run("--script " + recording + " --screenshot " + again + " " FIRMWARE_ELF);
  ASSERT_EQ(b.status, 0) << b.output;
  EXPECT_EQ(instructions_in(b.output), instructions_in(a.output)) << b.output;
  EXPECT_EQ(testfiles::slurp(again), testfiles::slurp(first));
}

TEST(RecordInputs, StampsFallJustBeforeTheirMoment) {
  using sim::host::InputRecorder;
  EXPECT_EQ(InputRecorder::stamp(0), "0.000000000s");
  EXPECT_EQ(InputRecorder::stamp(5'224'389'937'500), "5.224389936s");
  EXPECT_EQ(InputRecorder::stamp(20 * sim::kSecond), "19.999999999s");
}

TEST(RecordInputs, QuotesEveryByteBack) {
  EXPECT_EQ(sim::host::quote_script_text(std::string("a\"\\\n\r\t\x01\xff", 8)), "\"a\\\"\\\\\\n\\r\\t\\x01\\xff\"");
}

TEST(RecordInputs, AFileThatCannotBeWrittenEndsWithStatus2) {
  Outcome o = run("--run-for 10ms --record-inputs /nonexistent/dir/rec.txt " FIRMWARE_ELF);
  EXPECT_EQ(o.status, 2) << o.output;
  EXPECT_NE(o.output.find("--record-inputs"), std::string::npos) << o.output;
}

}  // namespace
