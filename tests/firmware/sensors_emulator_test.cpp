// The sensor emulator on the booted watch: beats and steps from timers 3 and
// 2, and the operator console on UART0, driven as a terminal would drive it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "harness.h"
#include "monitor/monitor.h"
#include "serial.h"
#include "soc/uart.h"

namespace {

using harness::Harness;
using harness::ms;
using harness::s;
using harness::Serial;
using harness::us;
using sim::Time;

const std::string kBanner =
    "\n\n"
    "-------------------------------------\n"
    "Emulador de latidos y pasos arrancado\n"
    "  - Latidos por minuto: 28-255\n"
    "  - Pasos por minuto:   0/10-200\n"
    "-------------------------------------\n";

std::string menu(int latidos, int pasos) {
  return "\nLatidos por minuto: " + std::to_string(latidos) + " / Pasos por minuto: " + std::to_string(pasos) +
         "\n"
         "  1 - Incrementar latidos  (+1) \n"
         "  2 - Incrementar latidos (+10) \n"
         "  3 - Decrementar latidos  (-1) \n"
         "  4 - Decrementar latidos (-10) \n"
         "  d - Detenerse \n"
         "  a - Comenzar a andar \n"
         "  5 - Incrementar pasos    (+1) \n"
         "  6 - Incrementar pasos   (+10) \n"
         "  7 - Decrementar pasos    (-1) \n"
         "  8 - Decrementar pasos   (-10) \n";
}
const std::string kMenuEnd = "  8 - Decrementar pasos   (-10) \n";

// Timer 2 and 3 tick at 10 kHz.
constexpr Time kTick = us(100);
constexpr Time ticks(std::uint64_t n) { return n * kTick; }
// How late a handler may start after its timer ran out: the other timer's
// handler, a critical section, a block of instructions.
constexpr Time kLatency = us(100);

// Every IRQ handler the monitor enters, with its virtual time: the board's
// own monitor, with a log in front of it.
class HandlerLog {
 public:
  explicit HandlerLog(Harness& h) : board_(h.board()), monitor_(h.board()) {
    board_.cpu.set_vector([this](sim::Exception e) {
      std::optional<std::uint32_t> handler = monitor_.vector(e);
      if (handler && e == sim::Exception::Irq) entries_.push_back({board_.now(), *handler});
      return handler;
    });
  }
  // Entry times of `handler` at or after `from`.
  std::vector<Time> times(std::uint32_t handler, Time from = 0) const {
    std::vector<Time> t;
    for (const auto& e : entries_)
      if (e.handler == handler && e.at >= from) t.push_back(e.at);
    return t;
  }

 private:
  struct Entry {
    Time at;
    std::uint32_t handler;
  };
  sim::Board& board_;
  sim::Monitor monitor_;
  std::vector<Entry> entries_;
};

class SensorsEmulator : public ::testing::Test {
 protected:
  void SetUp() override {
    beat_ = h.symbol("beatHandler");
    step_ = h.symbol("stepHandler");
    rx_ = h.symbol("uart0int_isrRX");
    ASSERT_TRUE(serial.wait_for(kMenuEnd, s(10))) << "the console never started";
  }

  // Sends `keys`, waits until `menus` menus have come back and a little
  // longer; all the output since the send.
  std::string press(const std::string& keys, int menus = 1) {
    std::size_t start = serial.size(), from = start;
    serial.send(keys);
    for (int i = 0; i < menus; ++i) {
      std::optional<std::size_t> at = serial.wait_for(kMenuEnd, s(1), from);
      if (!at) break;
      from = *at + kMenuEnd.size();
    }
    h.run_for(ms(50));
    return serial.text(start);
  }

  int latidos() { return h.global<std::uint8_t>("latidosPorMin"); }
  int pasos() { return h.global<std::uint8_t>("pasosPorMin"); }
  std::uint32_t tcntb(const char* reg) { return h.board().timers.peek(reg); }

  Harness h;
  Serial serial{h};
  HandlerLog handlers{h};
  std::uint32_t beat_ = 0, step_ = 0, rx_ = 0;
};

TEST_F(SensorsEmulator, BannerThenMenuByteForByte) {
  EXPECT_EQ(menu(60, 60).size(), 352u);
  EXPECT_EQ(harness::escape_bytes(serial.text()), harness::escape_bytes(kBanner + menu(60, 60)));
  for (const auto& b : serial.bytes()) EXPECT_FALSE(b.garbled);
}

TEST_F(SensorsEmulator, At60And60BeatsAndStepsComeEvery10000TicksForAMinute) {
  h.run_for(s(61));
  for (std::uint32_t handler : {beat_, step_}) {
    SCOPED_TRACE(handler == beat_ ? "beats" : "steps");
    std::vector<Time> t = handlers.times(handler);
    ASSERT_GE(t.size(), 61u);
    for (std::size_t i = 1; i < t.size(); ++i) {
      Time d = t[i] - t[i - 1];
      EXPECT_GE(d + kLatency, ticks(10000)) << "interval " << i;
      EXPECT_LE(d, ticks(10000) + kLatency) << "interval " << i;
    }
    // No drift: the 60th after the first, a minute later.
    Time minute = t[60] - t[0];
    EXPECT_GE(minute + kLatency, s(60));
    EXPECT_LE(minute, s(60) + kLatency);
  }
}

// One board, one case after the other: each starts from rates set in memory.
TEST_F(SensorsEmulator, ConsoleKeysRespectTheLimits) {
  struct Case {
    int latidos, pasos;
    char key;
    int want_latidos, want_pasos;
    const char* timer;  // reprogrammed, even when the rate stayed
    std::uint32_t count;
  };
  const Case cases[] = {
      {60, 60, '1', 61, 60, "TCNTB3", 9836},    {255, 60, '1', 255, 60, "TCNTB3", 2353},
      {245, 60, '2', 255, 60, "TCNTB3", 2353},  {246, 60, '2', 246, 60, "TCNTB3", 2439},
      {250, 60, '2', 250, 60, "TCNTB3", 2400},  {29, 60, '3', 28, 60, "TCNTB3", 21429},
      {28, 60, '3', 28, 60, "TCNTB3", 21429},   {38, 60, '4', 28, 60, "TCNTB3", 21429},
      {37, 60, '4', 37, 60, "TCNTB3", 16216},   {30, 60, '4', 30, 60, "TCNTB3", 20000},
      {60, 199, '5', 60, 200, "TCNTB2", 3000},  {60, 200, '5', 60, 200, "TCNTB2", 3000},
      {60, 190, '6', 60, 200, "TCNTB2", 3000},  {60, 191, '6', 60, 191, "TCNTB2", 3141},
      {60, 11, '7', 60, 10, "TCNTB2", 60000},   {60, 10, '7', 60, 10, "TCNTB2", 60000},
      {60, 20, '8', 60, 10, "TCNTB2", 60000},   {60, 19, '8', 60, 19, "TCNTB2", 31579},
      {60, 0, '5', 60, 0, "TCNTB2", 65535},     {60, 0, '6', 60, 0, "TCNTB2", 65535},
      {60, 0, '7', 60, 0, "TCNTB2", 65535},     {60, 0, '8', 60, 0, "TCNTB2", 65535},
      {60, 60, 'd', 60, 0, "TCNTB2", 65535},    {60, 60, 'D', 60, 0, "TCNTB2", 65535},
      {60, 150, 'A', 60, 10, "TCNTB2", 60000},  {60, 0, 'a', 60, 10, "TCNTB2", 60000},
      {60, 60, 'x', 60, 60, nullptr, 0},        {60, 60, '0', 60, 60, nullptr, 0},
      {60, 60, '9', 60, 60, nullptr, 0},        {60, 60, '\r', 60, 60, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "'" << harness::escape_bytes(std::string(1, c.key)) << "' at " << c.latidos
                                    << "/" << c.pasos);
    h.set_global<std::uint8_t>("latidosPorMin", static_cast<std::uint8_t>(c.latidos));
    h.set_global<std::uint8_t>("pasosPorMin", static_cast<std::uint8_t>(c.pasos));
    std::uint32_t t3 = tcntb("TCNTB3"), t2 = tcntb("TCNTB2");
    std::size_t from = serial.size();
    serial.send(std::string(1, c.key));
    ASSERT_TRUE(serial.wait_for(kMenuEnd, s(1), from));
    h.run_for(ms(20));
    EXPECT_EQ(harness::escape_bytes(serial.text(from)), harness::escape_bytes(menu(c.want_latidos, c.want_pasos)));
    EXPECT_EQ(latidos(), c.want_latidos);
    EXPECT_EQ(pasos(), c.want_pasos);
    if (c.timer) {
      EXPECT_EQ(tcntb(c.timer), c.count);
      EXPECT_EQ(tcntb(std::string(c.timer) == "TCNTB3" ? "TCNTB2" : "TCNTB3"),
                std::string(c.timer) == "TCNTB3" ? t2 : t3);
    } else {
      EXPECT_EQ(tcntb("TCNTB3"), t3);
      EXPECT_EQ(tcntb("TCNTB2"), t2);
    }
  }
}

// 300 ms into a period the key arrives: the next event comes one full new
// period after the command, not when the old period would have ended.
TEST_F(SensorsEmulator, RateChangeRestartsThePeriod) {
  struct Case {
    char key;
    bool beat;
    Time period;
  };
  const Case cases[] = {{'1', true, ticks(9836)}, {'3', true, ticks(10169)},
                        {'5', false, ticks(9836)}, {'7', false, ticks(10169)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.key));
    h.set_global<std::uint8_t>("latidosPorMin", 60);
    h.set_global<std::uint8_t>("pasosPorMin", 60);
    std::uint32_t handler = c.beat ? beat_ : step_;
    Time start = h.now();
    ASSERT_TRUE(h.run_until([&] { return !handlers.times(handler, start).empty(); }, s(2), "an event"));
    Time event = handlers.times(handler, start).front();
    h.run_for(event + ms(300) - h.now());
    Time sent = h.now();
    serial.send(std::string(1, c.key));
    ASSERT_TRUE(h.run_until([&] { return handlers.times(handler, sent).size() >= 2; }, s(3), "two events"));
    std::vector<Time> rx = handlers.times(rx_, sent);
    ASSERT_FALSE(rx.empty());
    std::vector<Time> next = handlers.times(handler, sent);
    EXPECT_GE(next[0] + kLatency, rx[0] + c.period);
    EXPECT_LE(next[0], rx[0] + c.period + kLatency);
    EXPECT_GE(next[1] - next[0] + kLatency, c.period) << "and the new period goes on";
    EXPECT_LE(next[1] - next[0], c.period + kLatency);
  }
}

TEST_F(SensorsEmulator, StopMasksStepsAndWalkResumesAtTenPerMinute) {
  press("d");
  press("6");  // stopped: the rate stays 0
  Time stopped = h.now();
  h.run_for(s(20));
  EXPECT_TRUE(handlers.times(step_, stopped).empty()) << "steps while stopped";
  EXPECT_GE(handlers.times(beat_, stopped).size(), 19u) << "the heart goes on";
  EXPECT_EQ(pasos(), 0);
  EXPECT_TRUE(h.board().intc.peek("INTMSK") & (1u << 11));

  Time walk = h.now();
  EXPECT_EQ(harness::escape_bytes(press("a")), harness::escape_bytes(menu(60, 10)));
  h.run_for(s(19));
  std::vector<Time> rx = handlers.times(rx_, walk);
  std::vector<Time> steps = handlers.times(step_, walk);
  ASSERT_FALSE(rx.empty());
  ASSERT_EQ(steps.size(), 3u) << "a step every 6 s, the first one 6 s after 'a'";
  for (std::size_t i = 0; i < steps.size(); ++i) {
    Time due = rx[0] + (i + 1) * ticks(60000);
    EXPECT_GE(steps[i] + kLatency, due) << i;
    EXPECT_LE(steps[i], due + kLatency) << i;
  }
}

// A key, then Enter on a terminal that sends CR LF: a menu for the key, one
// for the CR, none for the LF (it waits in the holding register while the
// CR's menu goes out). A line feed alone is silent.
TEST_F(SensorsEmulator, KeyThenCarriageReturnLineFeedPrintsTheMenuTwiceLineFeedAloneNothing) {
  EXPECT_EQ(harness::escape_bytes(press("1")), harness::escape_bytes(menu(61, 60)));
  EXPECT_EQ(harness::escape_bytes(press("\r\n")), harness::escape_bytes(menu(61, 60)));
  std::size_t from = serial.size();
  serial.send("\n");
  h.run_for(ms(100));
  EXPECT_EQ(serial.text(from), "");
  EXPECT_EQ(latidos(), 61);
}

// A menu goes out byte by byte from the transmit interrupt (31 ms in all):
// a beat due in the middle of it is served on time.
TEST_F(SensorsEmulator, BeatsComeOnTimeWhileAMenuGoesOut) {
  Time start = h.now();
  ASSERT_TRUE(h.run_until([&] { return !handlers.times(beat_, start).empty(); }, s(2), "a beat"));
  Time beat = handlers.times(beat_, start).front();
  h.run_for(beat + s(1) - ms(10) - h.now());  // the next beat is due in the middle of the menu
  std::size_t from = serial.size();
  serial.send("x");
  ASSERT_TRUE(h.run_until([&] { return handlers.times(beat_, beat + ms(1)).size() == 1; }, s(1), "the next beat"));
  Time next = handlers.times(beat_, beat + ms(1)).front();
  EXPECT_GE(next + kLatency, beat + s(1));
  EXPECT_LE(next, beat + s(1) + kLatency) << "not held by the menu";
  ASSERT_TRUE(serial.wait_for(kMenuEnd, s(1), from));
  EXPECT_EQ(harness::escape_bytes(serial.text(from)), harness::escape_bytes(menu(60, 60)));
  EXPECT_LT(serial.time_of(from), next) << "the menu was going out when the beat came";
}

// Ten keys pasted at line rate: every one acts, and each gets its menu, in
// order, with the rates after it.
TEST_F(SensorsEmulator, PastedKeysAllActAndEachGetsItsMenu) {
  std::size_t from = serial.size();
  serial.send("1111111111");
  std::string want;
  for (int i = 1; i <= 10; ++i) want += menu(60 + i, 60);
  ASSERT_TRUE(h.run_until([&] { return serial.size() - from >= want.size(); }, s(2), "ten menus"));
  h.run_for(ms(100));
  EXPECT_EQ(latidos(), 70) << "beats raised by exactly ten";
  EXPECT_EQ(harness::escape_bytes(serial.text(from)), harness::escape_bytes(want));
  EXPECT_EQ(tcntb("TCNTB3"), 8571u) << "timer 3 on the rate of 70";
  for (const auto& r : h.board().diag.reports()) ADD_FAILURE() << h.board().diag.format(r);
}

// All 256 byte values at line rate, up and then down: every byte acts (the
// rates at the end are what all of them make), the answers that pile up are
// merged so that the last menu shows the last rates, and the console still
// answers the next key.
TEST_F(SensorsEmulator, BurstOfEveryByteValueActsOnEveryByte) {
  struct Case {
    bool reverse;
    int latidos, pasos;  // after every byte: '1' to '8', 'A', 'D', 'a', 'd' in the order sent
  };
  const Case cases[] = {{false, 60, 0}, {true, 60, 21}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reverse ? "255 down to 0" : "0 up to 255");
    std::string burst;
    for (int i = 0; i < 256; ++i) burst.push_back(static_cast<char>(c.reverse ? 255 - i : i));
    std::size_t from = serial.size();
    serial.send(burst);
    ASSERT_TRUE(h.run_until([&] { return h.board().uart0.host_idle(); }, s(1), "the burst to go in"));
    // Quiet: no byte for a few byte times.
    ASSERT_TRUE(h.run_until(
        [&] { return serial.size() > from && h.now() - serial.time_of(serial.size() - 1) >= ms(2); }, s(3),
        "the answers to go out"));
    EXPECT_EQ(latidos(), c.latidos);
    EXPECT_EQ(pasos(), c.pasos);
    std::string out = serial.text(from);
    ASSERT_GE(out.size(), menu(c.latidos, c.pasos).size());
    EXPECT_EQ(harness::escape_bytes(out.substr(out.size() - menu(c.latidos, c.pasos).size())),
              harness::escape_bytes(menu(c.latidos, c.pasos)));

    std::string answer = press("x");
    EXPECT_EQ(harness::escape_bytes(answer), harness::escape_bytes(menu(latidos(), pasos())));
    EXPECT_FALSE(h.machine().stopped()) << h.machine().stop_reason();
  }
  for (const auto& r : h.board().diag.reports()) ADD_FAILURE() << h.board().diag.format(r);
  Time now = h.now();
  h.run_for(s(3));
  EXPECT_GE(handlers.times(beat_, now).size(), 1u) << "beats go on";
}

}  // namespace

namespace {

// Where startSensorsEmulator begins and ends on an undisturbed boot: its
// write of CLKCON (sys_init's comes first) and the INTMSK write that turns
// the console's receive interrupt on.
struct StartUpWindow {
  Time begin = 0, end = 0;
};
StartUpWindow start_up_window() {
  Harness h;
  StartUpWindow w;
  int clkcon = 0;
  h.board().bus.set_trace([&](const std::string& line) {
    if (line.find(" W32 clock_power.CLKCON ") != std::string::npos && ++clkcon == 2) w.begin = h.now();
    const std::string intmsk = " W32 intc.INTMSK = 0x";
    std::size_t at = line.find(intmsk);
    if (w.begin && !w.end && at != std::string::npos &&
        !(std::stoul(line.substr(at + intmsk.size()), nullptr, 16) & (1u << sim::irq::kUrxd0)))
      w.end = h.now();
  });
  EXPECT_TRUE(h.run_until([&] { return w.end != 0; }, s(10), "the console's start"));
  return w;
}

// A key whose last bit arrives at `at`, on a fresh board; the board 500 ms later.
struct KeyAt {
  Harness h;
  Serial serial{h};
  KeyAt(const std::string& key, Time at) {
    sim::Event send(h.board().sched, [&] { serial.send(key); });
    send.schedule_at(at - sim::soc::Uart::kTerminalFrame);
    h.run_for(at + ms(500) - h.now());
  }
};

// 'd' before, during and right after startSensorsEmulator: it stops the
// walker for good; the start-up does not set the step timer going again.
TEST(SensorsEmulatorStartUp, StopKeyDuringStartUpIsNotUndone) {
  const StartUpWindow w = start_up_window();
  ASSERT_GT(w.end, w.begin);
  const Time span = w.end - w.begin;
  for (Time at : {w.begin - us(50), w.begin + span / 3, w.begin + 2 * span / 3, w.end + us(50)}) {
    SCOPED_TRACE(testing::Message() << "'d' at " << sim::to_seconds(at) << " s, the start-up runs from "
                                    << sim::to_seconds(w.begin) << " to " << sim::to_seconds(w.end) << " s");
    KeyAt k("d", at);
    EXPECT_EQ(k.h.global<std::uint8_t>("pasosPorMin"), 0);
    EXPECT_TRUE(k.h.board().intc.peek("INTMSK") & (1u << 11)) << "steps masked";
    std::string out = k.serial.text();
    EXPECT_NE(out.rfind("Pasos por minuto: 0\n"), std::string::npos) << harness::escape_bytes(out);
  }
}

// Keys arriving while the banner and the first menu go out cost no byte:
// the banner and the first menu come whole, then each key's answer.
TEST(SensorsEmulatorStartUp, KeysDuringTheBannerCostNoByteAndAreAnsweredAfterIt) {
  const StartUpWindow w = start_up_window();
  const Time frame = sim::soc::Uart::kTerminalFrame;
  for (Time after : {us(3), 7 * frame + us(11), 200 * frame + us(61)}) {
    SCOPED_TRACE(testing::Message() << "key " << sim::to_seconds(after) * 1e6 << " us after the console started");
    KeyAt k("1", w.end + after);
    EXPECT_EQ(harness::escape_bytes(k.serial.text()), harness::escape_bytes(kBanner + menu(60, 60) + menu(61, 60)));
    for (const auto& r : k.h.board().diag.reports()) ADD_FAILURE() << k.h.board().diag.format(r);
  }
}

// Two keys pasted together ("d1") whose first arrives at every quarter of a
// millisecond from before the console starts until its banner is queued and
// going out: neither is lost, both act, and the UART reports no overrun.
TEST(SensorsEmulatorStartUp, TwoKeysTogetherAtAnyMomentOfTheStartAreBothTaken) {
  const StartUpWindow w = start_up_window();
  ASSERT_GT(w.end, w.begin);
  const Time step = us(250);
  for (Time at = w.begin - ms(1); at <= w.end + ms(3); at += step) {
    SCOPED_TRACE(testing::Message() << "\"d1\" from " << sim::to_seconds(at) << " s, the start-up runs from "
                                    << sim::to_seconds(w.begin) << " to " << sim::to_seconds(w.end) << " s");
    KeyAt k("d1", at);
    EXPECT_EQ(k.h.global<std::uint8_t>("pasosPorMin"), 0) << "'d' taken";
    EXPECT_EQ(k.h.global<std::uint8_t>("latidosPorMin"), 61) << "'1' taken";
    for (const auto& r : k.h.board().diag.reports()) ADD_FAILURE() << k.h.board().diag.format(r);
  }
}

}  // namespace
