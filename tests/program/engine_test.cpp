// The run control: what drives the board from the program, the page and the
// debugger. Pause holds virtual time, restart boots a fresh board with the
// subscribers still listening, a wait wakes on the output it waits for, and
// breakpoints stop the board where they are.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "harness.h"

namespace {

using namespace harness;

TEST(Engine, RestartBootsAFreshBoardAndKeepsItsSubscribers) {
  Harness h;
  sim::Engine& e = h.engine();
  std::string console;
  int restarts = 0;
  e.on_uart([&](std::uint8_t b, bool) { console.push_back(static_cast<char>(b)); });
  e.on_restart([&](sim::Machine&) { ++restarts; });
  ASSERT_TRUE(h.wait_uart("Pasos por minuto", s(20)));
  std::uint64_t first = e.generation();
  std::size_t before = console.size();
  e.restart();
  EXPECT_EQ(e.generation(), first + 1);
  EXPECT_EQ(restarts, 1);
  EXPECT_EQ(e.now(), 0u) << "a fresh board starts at time 0";
  EXPECT_EQ(e.board().cpu.instructions(), 0u);
  ASSERT_TRUE(h.wait_uart("Pasos por minuto", s(20)));
  EXPECT_GT(console.size(), before) << "the console subscriber hears the new board";
}

// The board's time read on the engine thread, as another thread must.
Time now_on_engine(sim::Engine& e) {
  std::promise<Time> told;
  std::future<Time> now = told.get_future();
  e.post([&] { told.set_value(e.now()); });
  return now.get();
}

TEST(Engine, PauseFromAnotherThreadHoldsVirtualTimeUntilResumed) {
  Harness h;
  sim::Engine& e = h.engine();
  e.set_speed(0);
  std::atomic<bool> served{false};
  std::thread serve([&] {
    sim::Engine::Serve s;
    s.limit = 100 * sim::kSecond;
    e.serve(s);
    served = true;
  });
  // Let it run, then pause: time stops moving.
  while (now_on_engine(e) < s(1)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  e.pause();
  while (e.state() != sim::Engine::State::Paused) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  Time held = now_on_engine(e);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(now_on_engine(e), held);
  e.resume();
  while (now_on_engine(e) <= held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  e.quit();
  serve.join();
  EXPECT_TRUE(served);
}

// The slowest speeds pace too: a stretch of virtual time takes at least its
// length divided by the speed on the wall clock (more on a busy host).
TEST(Engine, TheSlowestSpeedsPaceTheRunToTheWallClock) {
  struct Case {
    double speed;
    Time run;
  } cases[] = {{0.001, us(1200)}, {0.0015, us(1600)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    Harness h;
    sim::Engine& e = h.engine();
    e.set_speed(c.speed);
    sim::Engine::Serve s;
    s.limit = e.now() + c.run;
    auto start = std::chrono::steady_clock::now();
    e.serve(s);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(e.now(), s.limit);
    EXPECT_GE(wall, 0.95 * sim::to_seconds(c.run) / c.speed);
  }
}

TEST(Engine, AWaitForOutputEndsAsTheOutputComes) {
  Harness h;
  sim::Engine& e = h.engine();
  Time seen = 0;
  std::size_t n = 0;
  e.on_uart([&](std::uint8_t, bool) {
    if (++n == 1) seen = e.now();
  });
  // Polled only every 10 s, the wait still ends at the first byte.
  auto out = e.run_until([&] { return n > 0; }, s(30), s(10));
  ASSERT_EQ(out.why, sim::Engine::Outcome::Condition);
  EXPECT_LT(e.now() - seen, ms(1));
}

TEST(Engine, ABreakpointStopsTheBoardAtItsAddressAndTheRunGoesOnFromThere) {
  Harness h;
  sim::Engine& e = h.engine();
  std::uint32_t at = h.symbol("timers_init");
  int id = e.add_breakpoint(at);
  auto out = e.run_for(s(10));
  ASSERT_EQ(out.why, sim::Engine::Outcome::Break);
  EXPECT_EQ(out.brk.kind, sim::Cpu::BreakEvent::Breakpoint);
  EXPECT_EQ(e.board().cpu.pc(), at);
  EXPECT_EQ(e.state(), sim::Engine::State::Paused);
  Time stopped = e.now();
  e.remove(id);
  e.resume();
  e.run_for(ms(10));
  EXPECT_GT(e.now(), stopped);
  EXPECT_NE(e.board().cpu.pc(), at);
}

}  // namespace
