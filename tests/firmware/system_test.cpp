// Start-up from every mode the monitor may leave, and the fatal traps.
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "inputs.h"
#include "parked_board.h"
#include "screen.h"

namespace {

using namespace fwtest;
using sim::Mode;

constexpr std::uint32_t kSvcStack = 0x0c7ff100;
constexpr std::uint8_t kThreeBars = 0x75;

struct StartCase {
  const char* name;
  Mode mode;
  std::uint32_t stack_top;
};
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StartMode : public ::testing::TestWithParam<StartCase> {};

// The monitor enters main with `bytes_in_use` of the start mode's stack taken;
// start-up must carry them over to the firmware's own SVC stack (svc_stack,
// larger than the monitor's) unchanged and go on from there, in SVC mode.
TEST_P(StartMode, LiveStackEndsOnTopOfTheSvcStackAndStartUpGoesOn) {
  const StartCase& c = GetParam();
  sim::Machine::Options options;
  options.start_mode = c.mode;
  harness::Harness h(options);
  const sim::Symbol stack = *h.machine().image().find("svc_stack");
  const std::uint32_t top = stack.address + stack.size;

  constexpr std::uint32_t kBytesInUse = 28;
  auto word = [](std::uint32_t i) { return 0xa5000000u + 0x010101u * i; };
  for (std::uint32_t i = 0; i < kBytesInUse / 4; ++i) h.write32(c.stack_top - kBytesInUse + 4 * i, word(i));
  h.board().cpu.set_banked_sp(c.mode, c.stack_top - kBytesInUse);

  // loop_s is set by the busy-wait calibration in timers_init, a few calls
  // after sys_init: main went on normally, on the moved stack.
  ASSERT_TRUE(h.run_until([&] { return h.global<std::uint32_t>("loop_s") != 0; }, s(3), "timers_init in main"));

  EXPECT_EQ(h.board().cpu.mode(), Mode::Svc);
  for (std::uint32_t i = 0; i < kBytesInUse / 4; ++i)
    EXPECT_EQ(h.read32(top - kBytesInUse + 4 * i), word(i)) << "word " << i << " below the top of svc_stack";
  const std::uint32_t sp = h.board().cpu.banked_sp(Mode::Svc);
  EXPECT_TRUE(sp >= stack.address && sp < top - kBytesInUse) << std::hex << sp;
  if (c.mode != Mode::Svc) {
    EXPECT_EQ(h.board().cpu.banked_sp(c.mode), c.stack_top) << "its stack is left empty";
  }
  EXPECT_EQ(h.uart0(), "");
}

INSTANTIATE_TEST_SUITE_P(Modes, StartMode,
                         ::testing::Values(StartCase{"svc", Mode::Svc, kSvcStack},
                                           StartCase{"irq", Mode::Irq, 0x0c7ff400},
                                           StartCase{"fiq", Mode::Fiq, 0x0c7ff500},
                                           StartCase{"abt", Mode::Abt, 0x0c7ff300},
                                           StartCase{"und", Mode::Und, 0x0c7ff200}),
                         [](const auto& info) { return std::string(info.param.name); });

// The countdown holds the deepest path of the main program. Run through it
// on a stack painted beforehand: what the run used stays within what the
// build's stack check (firmware.stack) computed, which stays within svc_stack.
TEST(SvcStack, TheDeepestScreenUsesNoMoreThanTheBuildComputed) {
  std::ifstream report(std::filesystem::path(FIRMWARE_ELF).parent_path() / "firmware.stack");
  std::string mode;
  std::uint32_t computed = 0;
  ASSERT_TRUE(report >> mode >> computed) << "firmware.stack";
  ASSERT_EQ(mode, "svc");

  harness::Harness h;
  const sim::Symbol stack = *h.machine().image().find("svc_stack");
  constexpr std::uint32_t kPaint = 0x5ac0ffee;
  for (std::uint32_t a = stack.address; a < stack.address + stack.size; a += 4) h.write32(a, kPaint);
  auto used = [&] {
    std::uint32_t a = stack.address;
    while (a < stack.address + stack.size && h.read32(a) == kPaint) a += 4;
    return stack.address + stack.size - a;
  };

  ASSERT_TRUE(harness::wait_text(h, 19, 32, 2, "12:00:0", s(10)));
  harness::touch(h, 160, 180);  // "cA"
  ASSERT_TRUE(harness::wait_text(h, 40, 90, 2, "Hora:", s(7)));
  // A refused field, then a one-second countdown to its alarm.
  for (int code : {0x2, 0x6, 0xf, -1, 0xf, 0xf, 0x1, 0xf}) {
    if (code < 0) {
      h.run_for(s(3));
      continue;
    }
    harness::key(h, code);
    h.run_for(ms(400));
  }
  h.run_for(s(8));
  EXPECT_GT(used(), 0u);
  EXPECT_LE(used(), computed) << "the build's figure is an upper bound";
  EXPECT_LE(computed, stack.size);
}

TEST(StartModeWithoutOwnStack, SystemAndUserModeHangSilentlyInSysRecovery) {
  for (Mode mode : {Mode::Sys, Mode::Usr}) {
    SCOPED_TRACE(mode == Mode::Sys ? "system mode" : "user mode");
    sim::Machine::Options options;
    options.start_mode = mode;
    harness::Harness h(options);
    h.run_for(ms(50));

    const sim::Symbol recovery = *h.machine().image().find("sys_recovery");
    const std::uint32_t pc = h.board().cpu.pc();
    EXPECT_FALSE(h.machine().stopped()) << h.machine().stop_reason();
    EXPECT_TRUE(pc >= recovery.address && pc < recovery.address + recovery.size) << std::hex << pc;
    EXPECT_EQ(h.global<std::uint32_t>("loop_s"), 0u);
    EXPECT_EQ(h.uart0(), "");
  }
}

// Fatal traps: an exception, or an interrupt whose slot still holds its trap.
struct TrapCase {
  const char* trap;
  std::function<void(ParkedBoard&)> trigger;
};
void PrintTo(const TrapCase& c, std::ostream* os) { *os << c.trap; }

class FatalTrap : public ParkedBoard, public ::testing::WithParamInterface<TrapCase> {};

constexpr std::uint32_t kBitTimer1 = 1u << 12, kBitTimer0 = 1u << 13, kBitTick = 1u << 20;
constexpr std::uint32_t kTcntb0 = 0x01d5000c, kRtccon = 0x01d70040, kTicnt = 0x01d7008c;

// Starts timer 0 or 1 on a short count with auto-reload, straight through the
// registers, as code without a driver would.
void start_timer(ParkedBoard& b, unsigned timer) {
  const unsigned shift = timer == 0 ? 0 : 8;
  b.write_reg(timer == 0 ? kTcntb0 : kTcntb1, 100);
  b.write_reg(kTcon, (b.read_reg(kTcon) & ~(0xfu << shift)) | (0xau << shift));  // update, reload
  b.write_reg(kTcon, (b.read_reg(kTcon) & ~(0xfu << shift)) | (0x9u << shift));  // start, reload
}

const TrapCase kTrapCases[] = {
    {"isr_TIMER1_dummy",
     [](ParkedBoard& b) {
       b.set_irq(true);
       start_timer(b, 1);
       b.unmask(kBitTimer1);
     }},
    {"isr_TIMER1_dummy",  // with the FIFOs off, as the sensor console leaves UART0
     [](ParkedBoard& b) {
       b.write_reg(kUfcon0, 0);
       b.set_irq(true);
       start_timer(b, 1);
       b.unmask(kBitTimer1);
     }},
    {"isr_TIMER0_dummy",  // timer0_close puts the trap back
     [](ParkedBoard& b) {
       b.set_irq(true);
       b.h.call("timers_init", {}, s(2));
       b.h.call("timer0_open_tick", {b.counting_handler(kBitTimer0), 1000});
       b.idle_for(ms(10));
       ASSERT_GT(b.handled(), 5u) << "the timer 0 handler never ran";
       b.h.call("timer0_close");
       start_timer(b, 0);
       b.unmask(kBitTimer0);
     }},
    {"isr_TICK_dummy",  // rtc_close puts the trap back
     [](ParkedBoard& b) {
       b.set_irq(true);
       b.h.call("rtc_init");
       b.h.call("rtc_open", {b.counting_handler(kBitTick), 0});
       b.idle_for(ms(50));
       ASSERT_GT(b.handled(), 3u) << "the tick handler never ran";
       b.h.call("rtc_close");
       b.write_reg(kRtccon, 0x1, 1);  // tick on again, every 1/128 s
       b.write_reg(kTicnt, 0x80, 1);
       b.write_reg(kRtccon, 0x0, 1);
       b.unmask(kBitTick);
     }},
    {"isr_UNDEF_dummy",
     [](ParkedBoard& b) {
       EXPECT_FALSE(b.h.board().cpu.call(kUndefCode, {}, ms(20))) << "an undefined instruction returned";
     }},
};

TEST_P(FatalTrap, PrintsItsNameShowsThreeBarsAndStays) {
  const std::string text = std::string("\n\n*** ERROR FATAL: ejecutando ") + GetParam().trap;
  GetParam().trigger(*this);
  ASSERT_TRUE(h.wait_uart(text, ms(100)));
  idle_for(ms(20));

  EXPECT_EQ(h.uart0(), text) << "exactly the message, once, nothing after";
  EXPECT_EQ(h.machine().uart0_garbled(), 0u);
  EXPECT_EQ(h.board().segs.latch(), kThreeBars);
  EXPECT_FALSE(h.machine().stopped()) << h.machine().stop_reason();
}

INSTANTIATE_TEST_SUITE_P(Sources, FatalTrap, ::testing::ValuesIn(kTrapCases), [](const auto& info) {
  return std::string(info.param.trap).substr(4) + "_" + std::to_string(info.index);
});

}  // namespace
