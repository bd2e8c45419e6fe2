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

// While a menu goes out (31 ms) the beat and step interrupts wait, and are
// served once the receive handler returns.
TEST_F(SensorsEmulator, MenuHoldsBeatsPendingUntilItIsSent) {
  Time start = h.now();
  ASSERT_TRUE(h.run_until([&] { return !handlers.times(beat_, start).empty(); }, s(2), "a beat"));
  Time beat = handlers.times(beat_, start).front();
  h.run_for(beat + s(1) - ms(10) - h.now());  // the next beat is due in the middle of the menu
  std::size_t from = serial.size();
  serial.send("x");
  ASSERT_TRUE(h.run_until([&] { return handlers.times(beat_, beat + ms(1)).size() == 1; }, s(1), "the next beat"));
  Time late = handlers.times(beat_, beat + ms(1)).front();
  // The handler returns with its last byte still on the line.
  ASSERT_TRUE(h.run_until([&] { return serial.text(from) == menu(60, 60); }, ms(5), "the whole menu"));
  Time menu_sent = serial.time_of(serial.size() - 1);
  EXPECT_GT(late, beat + s(1) + ms(15)) << "held while the handler sends";
  EXPECT_LE(late, menu_sent) << "served as soon as the handler returned";
}

// All 256 byte values at line rate: most are lost while menus go out (no
// FIFO), the rest act; the rates stay within their bounds and the console
// still answers.
TEST_F(SensorsEmulator, BurstOfEveryByteValueKeepsRatesInBoundsAndConsoleAnswering) {
  for (bool reverse : {false, true}) {
    SCOPED_TRACE(reverse ? "255 down to 0" : "0 up to 255");
    std::string burst;
    for (int i = 0; i < 256; ++i) burst.push_back(static_cast<char>(reverse ? 255 - i : i));
    serial.send(burst);
    ASSERT_TRUE(h.run_until([&] { return h.board().uart0.host_idle(); }, s(1), "the burst to go in"));
    h.run_for(ms(100));
    EXPECT_GE(latidos(), 28);
    EXPECT_LE(latidos(), 255);
    EXPECT_TRUE(pasos() == 0 || (pasos() >= 10 && pasos() <= 200)) << pasos();

    std::string answer = press("x");
    EXPECT_EQ(harness::escape_bytes(answer), harness::escape_bytes(menu(latidos(), pasos())));
    EXPECT_FALSE(h.machine().stopped()) << h.machine().stop_reason();
  }
  Time now = h.now();
  h.run_for(s(3));
  EXPECT_GE(handlers.times(beat_, now).size(), 1u) << "beats go on";
}

}  // namespace

namespace {

// The start-up code sends the banner from main-line code while the console's
// interrupts are already on. A key whose receive interrupt comes just after
// the code found the transmitter free, and before it wrote, has its whole
// menu sent in between: the banner's byte must then wait for the menu's last
// one instead of overwriting it.
TEST(SensorsEmulatorStartUp, KeyArrivingBetweenCheckAndWriteCostsNoByte) {
  // On an undisturbed boot: when the start-up code finds the transmitter free
  // for a byte in the middle of the banner.
  Time free_seen = 0, instruction = 0;
  {
    Harness h;
    Serial serial(h);
    ASSERT_TRUE(h.run_until([&] { return serial.size() > 0; }, s(10), "the banner"));
    h.board().bus.set_trace([&](const std::string& line) {
      const std::string status = " uart0.UTRSTAT = 0x";
      std::size_t at = line.find(status);
      if (free_seen || serial.size() < 40 || at == std::string::npos) return;
      if (std::stoul(line.substr(at + status.size()), nullptr, 16) & 0x2) free_seen = h.now();
    });
    ASSERT_TRUE(h.run_until([&] { return free_seen != 0; }, ms(10), "the transmitter free"));
    instruction = h.board().mclk.cycles(h.board().cpu.cycles_per_instruction());
  }
  // The key's last bit arrives within the next few instructions.
  for (double instructions : {0.5, 1.5, 2.5}) {
    SCOPED_TRACE(testing::Message() << "key " << instructions << " instructions after the check");
    Harness h;
    Time after = static_cast<Time>(instructions * static_cast<double>(instruction));
    Serial serial(h);
    sim::Event key(h.board().sched, [&] { serial.send("1"); });
    key.schedule_at(free_seen + after - sim::soc::Uart::kTerminalFrame);
    h.run_for(free_seen + ms(200) - h.now());  // banner and two menus take 83 ms
    std::string out = serial.text();
    std::size_t inserted = out.find(menu(61, 60));
    ASSERT_NE(inserted, std::string::npos) << harness::escape_bytes(out);
    EXPECT_LT(inserted, kBanner.size()) << "the key came during the banner";
    out.erase(inserted, menu(61, 60).size());
    EXPECT_EQ(harness::escape_bytes(out), harness::escape_bytes(kBanner + menu(61, 60)));
    for (const auto& r : h.board().diag.reports())
      if (r.source == "uart0") ADD_FAILURE() << h.board().diag.format(r);
  }
}

}  // namespace
