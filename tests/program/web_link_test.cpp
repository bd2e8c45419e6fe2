// The engine side of the web page on a bare board: posted inputs land on
// the models only when the link applies them, short clicks are held long
// enough to be seen, and the board's state, console and speaker reach the hub.
#include <gtest/gtest.h>

#include <chrono>

#include "harness/harness.h"
#include "harness/inputs.h"
#include "host/web/board_link.h"

namespace sim::host::web {
namespace {

using Button = board::PushButtons::Button;
using Led = board::Leds::Led;

class WebLinkTest : public ::testing::Test {
 protected:
  WebLinkTest() : board(&h.board()) { link = std::make_unique<BoardLink>(hub, h.engine()); }
  // Only the models' time moves: the firmware never runs, nobody but the test touches.
  void run_for(Time d) { board->sched.advance_to(board->now() + d); }
  void post(const Input& in) { ASSERT_TRUE(hub.post_input(in)); }

  harness::Harness h;
  WebHub hub;
  Board* board;
  std::unique_ptr<BoardLink> link;
};

TEST_F(WebLinkTest, InputsWaitInTheHubUntilApplied) {
  post(KeyInput{5, true});
  post(TouchInput{10, 20, true});
  post(ButtonInput{true, true});
  EXPECT_FALSE(board->keypad.pressed(5)) << "the server thread never touches a model";
  EXPECT_FALSE(board->touchscreen.touched());
  EXPECT_FALSE(board->push_buttons.pressed(Button::kRight));
  link->apply_inputs();
  EXPECT_TRUE(board->keypad.pressed(5));
  EXPECT_TRUE(board->touchscreen.touched());
  EXPECT_EQ(board->touchscreen.contact_x(), 10);
  EXPECT_EQ(board->touchscreen.contact_y(), 20);
  EXPECT_TRUE(board->push_buttons.pressed(Button::kRight));
  EXPECT_FALSE(board->push_buttons.pressed(Button::kLeft));
  for (int code = 0; code < board::Keypad::kKeys; ++code) EXPECT_EQ(board->keypad.pressed(code), code == 5) << code;
}

// Each device, pressed and released through the link.
struct Device {
  const char* name;
  Input down, up;
  std::function<bool(Board&)> held;
};

std::vector<Device> devices() {
  return {
      {"key 0", KeyInput{0, true}, KeyInput{0, false}, [](Board& b) { return b.keypad.pressed(0); }},
      {"key 15", KeyInput{15, true}, KeyInput{15, false}, [](Board& b) { return b.keypad.pressed(15); }},
      {"touch", TouchInput{160, 120, true}, TouchInput{160, 120, false},
       [](Board& b) { return b.touchscreen.touched(); }},
      {"left button", ButtonInput{false, true}, ButtonInput{false, false},
       [](Board& b) { return b.push_buttons.pressed(Button::kLeft); }},
      {"right button", ButtonInput{true, true}, ButtonInput{true, false},
       [](Board& b) { return b.push_buttons.pressed(Button::kRight); }},
  };
}

TEST_F(WebLinkTest, AHeldPressIsReleasedWhenTheReleaseArrives) {
  for (const Device& d : devices()) {
    SCOPED_TRACE(d.name);
    post(d.down);
    link->apply_inputs();
    run_for(BoardLink::kMinHold + kMillisecond);
    EXPECT_TRUE(d.held(*board));
    post(d.up);
    link->apply_inputs();
    EXPECT_FALSE(d.held(*board));
  }
}

TEST_F(WebLinkTest, AClickInOneDrainIsHeldForTheMinimumTime) {
  for (const Device& d : devices()) {
    SCOPED_TRACE(d.name);
    post(d.down);
    post(d.up);
    link->apply_inputs();
    EXPECT_TRUE(d.held(*board)) << "a press and release in one drain would be no press at all";
    run_for(BoardLink::kMinHold - kMillisecond);
    EXPECT_TRUE(d.held(*board));
    run_for(2 * kMillisecond);
    EXPECT_FALSE(d.held(*board));
  }
}

TEST_F(WebLinkTest, ShortPressHeldOnlyForWhatIsLeftOfTheMinimum) {
  post(KeyInput{7, true});
  link->apply_inputs();
  run_for(60 * kMillisecond);
  post(KeyInput{7, false});
  link->apply_inputs();
  run_for(BoardLink::kMinHold - 60 * kMillisecond - kMillisecond);
  EXPECT_TRUE(board->keypad.pressed(7));
  run_for(2 * kMillisecond);
  EXPECT_FALSE(board->keypad.pressed(7));
}

TEST_F(WebLinkTest, DragMovesThePenWithoutLiftingIt) {
  post(TouchInput{10, 10, true});
  link->apply_inputs();
  run_for(BoardLink::kMinHold / 2);
  post(TouchInput{200, 100, true});
  link->apply_inputs();
  EXPECT_TRUE(board->touchscreen.touched());
  EXPECT_EQ(board->touchscreen.contact_x(), 200);
  EXPECT_EQ(board->touchscreen.contact_y(), 100);
  // The minimum hold counts from the first contact, not from the move.
  run_for(BoardLink::kMinHold / 2 + kMillisecond);
  post(TouchInput{200, 100, false});
  link->apply_inputs();
  EXPECT_FALSE(board->touchscreen.touched());
}

TEST_F(WebLinkTest, AReleaseWithoutAPressIsHarmless) {
  post(KeyInput{3, false});
  post(TouchInput{0, 0, false});
  post(ButtonInput{false, false});
  link->apply_inputs();
  EXPECT_FALSE(board->keypad.pressed(3));
  EXPECT_FALSE(board->touchscreen.touched());
  EXPECT_FALSE(board->push_buttons.pressed(Button::kLeft));
}

// As from a terminal or a socket: the line takes what its queue has room
// for, and the rest waits with the sender, here the hub.
TEST_F(WebLinkTest, ConsoleInputTakesWhatTheLineHasRoomForAndLeavesTheRest) {
  const std::size_t room = 10;
  h.machine().uart0_send(std::string(soc::Uart::kHostQueue - room, 'x'));
  std::string typed(3 * room, 'q');
  ASSERT_TRUE(hub.post_uart(typed));
  link->apply_inputs();
  EXPECT_EQ(h.machine().uart0_room(), 0u);
  link->apply_inputs();
  std::string left;
  hub.take_uart_input(left, typed.size());
  EXPECT_EQ(left.size(), typed.size() - room);
  EXPECT_TRUE(board->diag.reports().empty()) << "no byte was dropped: " << board->diag.format(board->diag.reports()[0]);
}

TEST_F(WebLinkTest, PublishedStateFollowsTheBoard) {
  // Port B 9/10 outputs, both low: LEDs lit; the 7-segment latch showing "3".
  ASSERT_TRUE(board->bus.write(0x01d20008, 0x14f, 4));
  ASSERT_TRUE(board->bus.write(0x01d2000c, 0xffffffff & ~0x600u, 4));
  ASSERT_TRUE(board->bus.write(board->description.segs.base, 0x15, 1));  // a b c d g lit, active low
  run_for(5 * kMillisecond);
  h.engine().set_speed(2.0);
  link->publish();
  StateSnapshot s = hub.state();
  EXPECT_TRUE(s.led_left);
  EXPECT_TRUE(s.led_right);
  EXPECT_EQ(s.latch, 0x15);
  EXPECT_EQ(s.segments, board->segs.segments());
  EXPECT_EQ(s.digit, std::optional<char>('3'));
  EXPECT_DOUBLE_EQ(s.time, to_seconds(board->now()));
  EXPECT_DOUBLE_EQ(s.speed, 2.0);
  EXPECT_FALSE(s.stopped);

  ASSERT_TRUE(board->bus.write(0x01d2000c, 0xffffffff, 4));
  board->cpu.halt("watchdog reset");
  link->publish();
  s = hub.state();
  EXPECT_FALSE(s.led_left);
  EXPECT_FALSE(s.led_right);
  EXPECT_TRUE(s.stopped);
  EXPECT_EQ(s.stop_reason, "watchdog reset");
}

TEST_F(WebLinkTest, AnUnchangedPanelIsPublishedOnce) {
  link->publish();
  EXPECT_EQ(hub.frame_counter(), 1u) << "the page gets a first picture";
  run_for(100 * kMillisecond);
  link->publish();
  link->publish();
  EXPECT_EQ(hub.frame_counter(), 1u);
  ASSERT_TRUE(hub.frame());
  EXPECT_EQ(hub.frame()->levels, board->lcd_panel.image());
}

TEST_F(WebLinkTest, ConsoleOutputAndSpeakerReachTheHubOnPublish) {
  // The console's bytes as the terminal gets them, 8N1 at 115200 from a UART set up by hand.
  ASSERT_TRUE(board->bus.write(0x01d00000, 0x3, 4));   // ULCON0: 8N1
  ASSERT_TRUE(board->bus.write(0x01d00028, 34, 4));    // UBRDIV0: 115200 at 64 MHz
  ASSERT_TRUE(board->bus.write(0x01d00004, 0x5, 4));   // UCON0: polled receive and transmit
  board->mclk.set_hz(64'000'000);
  for (char c : std::string("Hola\r\n")) {
    ASSERT_TRUE(board->bus.write(0x01d00020, static_cast<std::uint8_t>(c), 1));
    run_for(100 * kMicrosecond);
  }
  soc::IisClocking clocking;
  clocking.frame_hz = 31250;
  for (int i = 0; i < 10; ++i) board->codec.dac_frame(clocking, soc::AudioFrame{100, -100});
  EXPECT_EQ(hub.uart_next(), 0u) << "buffered on the engine side until publish";
  EXPECT_EQ(hub.audio_next(), 0u);
  link->publish();
  EXPECT_EQ(hub.uart_from(0, 100).data, "Hola\r\n");
  AudioSlice a = hub.audio_from(0, 100);
  EXPECT_EQ(a.frames.size(), 10u);
  EXPECT_DOUBLE_EQ(a.frame_hz, 31250);
  link->publish();
  EXPECT_EQ(hub.uart_next(), 6u) << "published once";
  EXPECT_EQ(hub.audio_next(), 10u);
}

// Bytes out of UART0 as the firmware's polled output sends them.
void uart_out(Board& b, const std::string& text, const std::function<void(Time)>& run_for) {
  ASSERT_TRUE(b.bus.write(0x01d00000, 0x3, 4));  // ULCON0: 8N1
  ASSERT_TRUE(b.bus.write(0x01d00028, 34, 4));   // UBRDIV0: 115200 at 64 MHz
  ASSERT_TRUE(b.bus.write(0x01d00004, 0x5, 4));  // UCON0: polled
  b.mclk.set_hz(64'000'000);
  for (char c : text) {
    ASSERT_TRUE(b.bus.write(0x01d00020, static_cast<std::uint8_t>(c), 1));
    run_for(100 * kMicrosecond);
  }
}

TEST_F(WebLinkTest, AFatalTrapOnTheConsoleIsShownUntilTheBoardRestarts) {
  const std::string message = "*** ERROR FATAL: ejecutando isr_UNDEF_dummy";
  uart_out(*board, "ok\n\n" + message, [&](Time d) { run_for(d); });
  link->publish();
  EXPECT_EQ(hub.state().fatal, message);
  EXPECT_FALSE(hub.state().stopped) << "the firmware loops in its trap; the board runs on";
  UartSlice u = hub.uart_from(0, 100);
  ASSERT_EQ(u.lines.size(), 3u) << "each line's start is stamped";
  EXPECT_EQ(u.lines[2].index, 4u);
  EXPECT_LT(u.lines[0].time, u.lines[2].time);

  h.engine().restart();
  board = &h.board();
  link->publish();
  EXPECT_EQ(hub.state().fatal, "");
  EXPECT_EQ(hub.state().generation, 2u);
}

TEST_F(WebLinkTest, PageMicrophoneSamplesFeedTheCodecInOrderThenSilence) {
  const std::int16_t samples[] = {100, -200, 300};
  hub.post_mic(samples, 3);
  link->apply_inputs();
  soc::IisClocking clocking;
  clocking.frame_hz = 31250;
  for (int i = 0; i < 5; ++i) board->codec.adc_frame(clocking);
  link->publish();
  EXPECT_EQ(hub.state().mic_frames, 3u) << "three samples taken, then silence without counting";
}

TEST_F(WebLinkTest, RunControlsReachTheEngine) {
  ASSERT_TRUE(hub.control(Control{Control::Speed, 5}));
  EXPECT_DOUBLE_EQ(h.engine().speed(), 5);
  ASSERT_TRUE(hub.control(Control{Control::Pause}));
  Time t = h.now();
  h.engine().run_for(10 * kMillisecond);
  EXPECT_EQ(h.now(), t) << "a paused engine does not run";
  ASSERT_TRUE(hub.control(Control{Control::Resume}));
  h.engine().run_for(10 * kMillisecond);
  EXPECT_GT(h.now(), t);
  link.reset();
  EXPECT_FALSE(hub.control(Control{Control::Pause})) << "a link that is gone takes no controls";
}

TEST_F(WebLinkTest, AppliedInputsAreCountedWithTheirWallTime) {
  post(KeyInput{5, true});
  post(KeyInput{5, false});
  link->apply_inputs();
  link->publish();
  StateSnapshot s = hub.state();
  EXPECT_EQ(s.inputs_applied, 2u);
  double now_ms = std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_LE(s.input_applied_ms, now_ms);
  EXPECT_GT(s.input_applied_ms, now_ms - 60'000);
}

// The watch's own firmware, as a person goes through its screens: the
// state names the screen on the panel, and says when the speaker plays and
// when the board records.
class WebScreensTest : public ::testing::Test {
 protected:
  WebScreensTest() : link(hub, h.engine()) {}

  // The state as the page would get it, published at every look. A screen
  // takes inputs once it has been drawn and its loop runs: a moment later.
  bool shows(const std::string& screen, Time within) {
    bool ok = h.run_until([&] { return published().screen == screen; }, within, "the screen \"" + screen + "\"");
    h.run_for(harness::ms(200));
    return ok;
  }
  bool until(const std::function<bool(const StateSnapshot&)>& pred, Time within, const std::string& what) {
    return h.run_until([&] { return pred(published()); }, within, what);
  }
  StateSnapshot published() {
    link.publish();
    return hub.state();
  }
  void touch(int x, int y) { harness::touch(h, x, y); }
  void key(int code) { harness::key(h, code); }

  harness::Harness h;
  WebHub hub;
  BoardLink link;
};

constexpr int kLeaveKey = 0x0, kOkKey = 0xf;

TEST_F(WebScreensTest, TheStateNamesTheScreenOfMainStopwatchAndSettings) {
  ASSERT_TRUE(shows("calibration", harness::s(4)));
  ASSERT_TRUE(shows("calibration-touch", harness::s(4)));
  ASSERT_TRUE(shows("main", harness::s(15)));
  StateSnapshot s = published();
  EXPECT_FALSE(s.speaker);
  EXPECT_FALSE(s.microphone);

  touch(72, 180);  // "C"
  ASSERT_TRUE(shows("stopwatch", harness::s(3)));
  touch(160, 195);  // P
  ASSERT_TRUE(shows("stopwatch-running", harness::s(1)));
  touch(195, 195);  // S
  ASSERT_TRUE(shows("stopwatch-paused", harness::s(1)));
  touch(50, 35);  // back
  ASSERT_TRUE(shows("main", harness::s(4)));

  touch(235, 50);  // "Ajustes"
  ASSERT_TRUE(shows("settings", harness::s(3)));
  touch(200, 135);  // the time
  ASSERT_TRUE(shows("settings-time", harness::s(1)));
  key(kLeaveKey);
  ASSERT_TRUE(shows("settings-set", harness::s(1))) << "ACT for two seconds";
  ASSERT_TRUE(shows("settings", harness::s(4)));
}

TEST_F(WebScreensTest, CountdownAndRecorderWithTheSpeakerAndMicrophoneIndicators) {
  ASSERT_TRUE(shows("main", harness::s(15)));
  touch(160, 180);  // "cA"
  ASSERT_TRUE(shows("countdown-legend", harness::s(3)));
  ASSERT_TRUE(shows("countdown-entry", harness::s(6)));
  // 0:00:00 confirmed sounds the alarm at once.
  for (int i = 0; i < 3; ++i) {
    key(kOkKey);
    h.run_for(harness::ms(300));
  }
  ASSERT_TRUE(until([](const StateSnapshot& st) { return st.screen == "picture" && st.speaker; }, harness::s(3),
                    "the alarm's picture and sound"));
  EXPECT_FALSE(published().microphone);
  ASSERT_TRUE(shows("countdown-entry", harness::s(6)));
  ASSERT_TRUE(until([](const StateSnapshot& st) { return !st.speaker; }, harness::s(1), "the speaker quiet"));
  key(kLeaveKey);
  ASSERT_TRUE(shows("main", harness::s(4)));

  touch(252, 180);  // "G"
  ASSERT_TRUE(shows("recorder", harness::s(3)));
  harness::button(h, harness::Button::kLeft);  // the empty short slot: the start sound, then the recording
  ASSERT_TRUE(until([](const StateSnapshot& st) { return st.screen == "recorder-busy" && st.speaker; },
                    harness::s(1), "the start sound"));
  ASSERT_TRUE(until([](const StateSnapshot& st) { return st.microphone && !st.speaker; }, harness::s(4),
                    "the recording"));
  EXPECT_EQ(published().digit, std::optional<char>('5'));
  ASSERT_TRUE(until([](const StateSnapshot& st) { return st.screen == "recorder" && !st.microphone; }, harness::s(4),
                    "the recording done"));
  harness::button(h, harness::Button::kLeft);  // the full slot: play or delete
  ASSERT_TRUE(shows("recorder-choice", harness::s(1)));
  EXPECT_FALSE(published().speaker);
}

}  // namespace
}  // namespace sim::host::web
