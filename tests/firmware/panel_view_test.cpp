// Who looks at the panel, and for how long: frames cost host time only while
// someone does, so each consumer holds the panel looked at exactly while it
// reads it, on whatever board the engine runs.
#include <gtest/gtest.h>

#include <memory>

#include "engine/engine.h"
#include "host/media/gif_recorder.h"
#include "host/screen/panel_view.h"
#include "host/script/runner.h"

namespace {

using sim::kMillisecond;
using sim::kSecond;

// Nobody touches the calibration targets: the operator who would looks at the panel too.
sim::Engine::Config quiet() {
  sim::Machine::Options o;
  o.calibrate = sim::Machine::Options::Calibration::kManual;
  return {FIRMWARE_ELF, o, [](sim::Machine& m) { m.board().diag.set_echo(false); }};
}

bool viewed(sim::Engine& e) { return e.board().lcd_panel.viewed(); }

TEST(PanelView, FollowsTheEngineToEachFreshBoard) {
  sim::Engine e(quiet());
  auto view = std::make_unique<sim::host::PanelView>(e);
  EXPECT_TRUE(viewed(e));
  e.restart();
  EXPECT_TRUE(viewed(e)) << "a restarted board is looked at as the one before";
  view->set(false);
  EXPECT_FALSE(viewed(e));
  view->set(true);
  view.reset();
  EXPECT_FALSE(viewed(e));
  e.restart();
  EXPECT_FALSE(viewed(e)) << "a view that is gone does not come back with the next board";
}

TEST(PanelView, AScriptLooksUntilItsLastLineThatReadsThePanel) {
  struct Case {
    const char* script;
    bool before, after;  // looked at before its wait matches, after its last line
  };
  const Case cases[] = {
      {"0s wait-text 64 128 1 \"Presione en el cuadrado\" 5s\n+1s quit\n", true, false},
      {"0s wait-uart \"no such text\" 3s\n", false, false},
      {"1s key 1\n+1s screenshot /dev/null\n+1s quit\n", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    sim::Engine e(quiet());
    sim::host::ScriptRunner r(e, sim::host::parse_script(c.script, "t"), [](const std::string&) {});
    r.advance(e.now() + 100 * kMillisecond);
    EXPECT_EQ(viewed(e), c.before);
    while (!r.quit() && !r.finished() && !e.machine().stopped() && e.now() < 10 * kSecond)
      r.advance(e.now() + 100 * kMillisecond);
    EXPECT_EQ(viewed(e), c.after);
  }
}

TEST(PanelView, ARecordingLooksWhileItRecords) {
  sim::Engine e(quiet());
  sim::host::PanelRecorder rec(e);
  EXPECT_FALSE(viewed(e));
  rec.start(sim::host::GifWriter::to_memory());
  EXPECT_TRUE(viewed(e));
  e.restart();
  EXPECT_TRUE(viewed(e)) << "the recording goes on on the fresh board";
  rec.stop();
  EXPECT_FALSE(viewed(e));
}

}  // namespace
