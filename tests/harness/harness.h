#pragma once
// A fresh board booted from the built firmware image, for GoogleTest.
// Failures of waits and calls are reported with the UART log, and each
// failing test leaves its artifacts (UART log, and whatever the device
// helpers register, such as a screenshot) in the test output directory.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "host/screen/panel_view.h"

using namespace std::chrono_literals;

namespace harness {

using sim::Time;
constexpr Time ms(std::uint64_t n) { return n * sim::kMillisecond; }
constexpr Time us(std::uint64_t n) { return n * sim::kMicrosecond; }
constexpr Time s(std::uint64_t n) { return n * sim::kSecond; }

// Bytes as a test message shows them: \n, \r and \xHH for what does not print;
// with break_lines, a real line break follows each \n so long logs stay readable.
std::string escape_bytes(std::string_view s, bool break_lines = false);
// `"TEXT" on UART0`, what a wait for console text is called in a failure.
std::string on_uart0(const std::string& text);

class Harness {
 public:
  explicit Harness(const sim::Machine::Options& options = sim::Machine::Options());
  ~Harness();

  sim::Engine& engine() { return engine_; }
  sim::Machine& machine() { return engine_.machine(); }
  const sim::Machine& machine() const { return const_cast<sim::Engine&>(engine_).machine(); }
  sim::Board& board() { return engine_.board(); }
  Time now() const { return engine_.now(); }

  void run_for(Time d) { engine_.run_for(d); }
  // Runs until pred holds; on time-out fails the test with `what` and the UART log.
  bool run_until(const std::function<bool()>& pred, Time timeout, const std::string& what = "condition");

  // Calls a firmware function by name; fails the test (and returns 0) on time-out.
  std::uint32_t call(const std::string& fn, const std::vector<std::uint32_t>& args = {}, Time timeout = s(1));
  std::uint32_t symbol(const std::string& name) const { return machine().address_of(name); }

  template <typename T>
  T global(const std::string& name) {
    T v;
    std::memcpy(&v, bytes(symbol(name), sizeof(T)), sizeof(T));
    return v;
  }
  template <typename T>
  void set_global(const std::string& name, T v) {
    std::memcpy(bytes(symbol(name), sizeof(T)), &v, sizeof(T));
  }
  std::uint32_t read32(std::uint32_t addr) { return machine().read32(addr); }
  void write32(std::uint32_t addr, std::uint32_t v) { machine().write32(addr, v); }
  std::uint8_t* bytes(std::uint32_t addr, std::uint32_t len);

  // UART0 as the terminal sees it (a copy of what the console log keeps).
  std::string uart0() const { return std::string(machine().console().text()); }
  void uart0_send(const std::string& text) { engine_.machine().uart0_send(text); }
  // Waits until the output (from `from` on) contains text.
  bool wait_uart(const std::string& text, Time timeout, std::size_t from = 0);

  // Called with the path prefix of a failing test's artifacts.
  using ArtifactWriter = std::function<void(Harness&, const std::string& prefix)>;
  static void add_artifact_writer(ArtifactWriter w);
  void save_artifacts();

 private:
  std::string why_not() const;

  sim::Engine engine_;
  // Tests read the panel at any moment: it is looked at all along.
  sim::host::PanelView panel_view_{engine_};
  bool saved_ = false;
};

}  // namespace harness
