// GIF recordings of the real firmware's panel: --record over a whole run of
// the program, and the script's record-start / record-stop, also across a
// board restart. Each is decoded again and held against the panel.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/files.h"
#include "common/gif_frames.h"
#include "host/media/png.h"
#include "scripted.h"

namespace {

namespace fs = std::filesystem;
using namespace scripted;
using testfiles::slurp;

fs::path scratch(const std::string& name) { return testfiles::scratch(fs::path(TEST_OUTPUT_DIR) / "record_test", name); }

// The panel as the eye sees it, from a picture of grey levels.
std::vector<std::uint8_t> eye(const sim::board::LcdPanel::Image& levels) {
  std::vector<std::uint8_t> out(levels.size());
  for (std::size_t i = 0; i < levels.size(); ++i) out[i] = static_cast<std::uint8_t>(255 - 17 * levels[i]);
  return out;
}

TEST(Record, TheProgramRecordsTheWholeRunEndingOnThePanelsLastPicture) {
  fs::path gif = scratch("run.gif"), png = scratch("run.png");
  std::string cmd = std::string(SIM_PROGRAM) + " --headless --serial none --run-for 8s --record " + gif.string() +
                    " --screenshot " + png.string() + " " + FIRMWARE_ELF + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::vector<gif_frames::Shown> shown = gif_frames::decode(slurp(gif));
  ASSERT_GT(shown.size(), 3u) << "start-up draws several pictures";
  // From the first frame the panel showed (lit a little after power-on) to the end of the run.
  EXPECT_LE(gif_frames::total_delay(shown), 800);
  EXPECT_GE(gif_frames::total_delay(shown), 700);
  sim::host::GreyPicture end;
  ASSERT_TRUE(sim::host::read_png(png.string(), end));
  EXPECT_EQ(eye(shown.back().picture), end.grey);
}

TEST(Record, AnUnwritableFileEndsTheProgramWithStatusTwo) {
  std::string cmd = std::string(SIM_PROGRAM) + " --headless --serial none --run-for 10ms --record /nonexistent/x.gif " +
                    FIRMWARE_ELF + " >/dev/null 2>&1";
  int st = std::system(cmd.c_str());
  EXPECT_EQ(WEXITSTATUS(st), 2);
}

class RecordVerbs : public ::testing::Test {
 protected:
  // Runs `text` as a script to its end; the messages it logged.
  std::string run_script(const std::string& text, sim::Time limit) {
    std::string log;
    ScriptRunner run(h.engine(), parse_script(text, "t"), [&](const std::string& m) { log += m + "\n"; });
    while (!run.finished() && h.now() < limit) run.advance(h.now() + ms(10));
    failures = run.failures();
    return log;
  }
  Harness h;
  int failures = 0;
};

TEST_F(RecordVerbs, RecordStartAndStopHoldTheTimeBetweenAndEndOnThePanel) {
  fs::path gif = scratch("verbs.gif");
  std::string log = run_script("500ms record-start \"" + gif.string() + "\"\n+1500ms record-stop\n", s(3));
  EXPECT_EQ(failures, 0) << log;
  std::vector<gif_frames::Shown> shown = gif_frames::decode(slurp(gif));
  ASSERT_FALSE(shown.empty());
  EXPECT_NEAR(gif_frames::total_delay(shown), 150, 1);
  EXPECT_EQ(shown.back().picture, h.board().lcd_panel.image());
}

TEST_F(RecordVerbs, ARestartedBoardGoesOnInTheSameRecording) {
  fs::path gif = scratch("restart.gif");
  run_script("0s record-start \"" + gif.string() + "\"\n", s(1));
  h.run_for(ms(800));
  h.engine().restart();
  h.run_for(ms(600));
  std::string log = run_script("0s record-stop\n", s(1));
  EXPECT_EQ(failures, 0) << log;
  std::vector<gif_frames::Shown> shown = gif_frames::decode(slurp(gif));
  ASSERT_FALSE(shown.empty());
  EXPECT_NEAR(gif_frames::total_delay(shown), 80 + 2 + 60, 1);  // the old board's time, a gap, the new one's
  EXPECT_EQ(shown.back().picture, h.board().lcd_panel.image());
}

TEST_F(RecordVerbs, MistakesAreNamed) {
  try {
    parse_script("0s record-start \"x.png\"\n", "t");
    ADD_FAILURE() << "a PNG name was taken";
  } catch (const ScriptError& e) {
    EXPECT_NE(std::string(e.what()).find("ending in .gif"), std::string::npos) << e.what();
  }
  std::string log = run_script("0s record-stop\n", s(1));
  EXPECT_EQ(failures, 1);
  EXPECT_NE(log.find("no recording"), std::string::npos) << log;
  log = run_script("0s record-start \"/nonexistent/x.gif\"\n", s(1));
  EXPECT_EQ(failures, 1);
  EXPECT_NE(log.find("/nonexistent/x.gif"), std::string::npos) << log;
}

}  // namespace
