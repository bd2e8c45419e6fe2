/*
 * Boots the firmware image on a simulated board for one test and reports what goes wrong in it.
 * Waits and calls run on virtual time through the engine; one that does not succeed adds a test
 * failure with the UART log and saves the artifacts at once, while the destructor saves them for
 * failures found elsewhere in the test. Artifact writers are shared by the whole process and add
 * their files under the same prefix.
 */
#include "harness.h"

#include <filesystem>
#include <fstream>
#include <vector>

#include "monitor/preload.h"

namespace harness {

namespace {
// Built on first use, so a writer can be registered from another file's static initialiser,
// whatever the order in which those run.
std::vector<Harness::ArtifactWriter>& writers() {
  static std::vector<Harness::ArtifactWriter> w;
  return w;
}
}  // namespace

std::string on_uart0(const std::string& text) {
  std::string what = "\"";
  return what.append(escape_bytes(text)).append("\" on UART0");
}

std::string escape_bytes(std::string_view s, bool break_lines) {
  std::string out;
  // Unsigned, so that byte 0xe9 prints as \xe9; a negative char would be widened to ffffffe9 by
  // the format.
  for (unsigned char c : s) {
    if (c == '\n') out += break_lines ? "\\n\n" : "\\n";
    else if (c == '\r') out += "\\r";
    else if (c < 0x20 || c >= 0x7f) {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02x", c);
      out += b;
    } else out += static_cast<char>(c);
  }
  return out;
}

namespace {
// The board as the program boots it: the generated wallpaper and sounds in SDRAM.
sim::Engine::Config boot_config(const sim::Machine::Options& options) {
  return {FIRMWARE_ELF, options, [](sim::Machine& m) {
            m.board().diag.set_echo(false);
            sim::place_assets(m.board(), ASSETS_DIR);
          }};
}
}  // namespace

Harness::Harness(const sim::Machine::Options& options) : engine_(boot_config(options)) {}

Harness::~Harness() {
  if (::testing::Test::HasFailure()) save_artifacts();
}

void Harness::add_artifact_writer(ArtifactWriter w) { writers().push_back(std::move(w)); }

void Harness::save_artifacts() {
  if (saved_) return;
  // Set before anything is written: the files keep the state of the first failure, and a writer
  // whose own wait fails does not start a second save.
  saved_ = true;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "harness";
  // Parameterised tests have slashes in their names, which would be taken for directories: A/B.C/0
  // becomes A_B.C_0.
  for (char& c : name)
    if (c == '/') c = '_';
  std::filesystem::create_directories(TEST_OUTPUT_DIR);
  std::string prefix = std::string(TEST_OUTPUT_DIR) + "/" + name;
  std::ofstream(prefix + ".uart.txt", std::ios::binary) << machine().console().text();
  std::ofstream diag(prefix + ".diag.txt");
  for (const auto& r : board().diag.reports()) diag << board().diag.format(r) << "\n";
  for (auto& w : writers()) w(*this, prefix);
}

bool Harness::run_until(const std::function<bool()>& pred, Time timeout, const std::string& what) {
  if (engine_.run_until(pred, timeout).why == sim::Engine::Outcome::Condition) return true;
  ADD_FAILURE() << "waited " << sim::to_seconds(timeout) << " s of virtual time for " << what << why_not()
                << "\nUART0 so far:\n"
                << escape_bytes(machine().console().text(), true);
  save_artifacts();
  return false;
}

std::uint32_t Harness::call(const std::string& fn, const std::vector<std::uint32_t>& args, Time timeout) {
  // The failure does not end the test, so the caller goes on with a 0 that looks like a real
  // result.
  std::optional<std::uint32_t> r = machine().call(fn, args, timeout);
  if (!r) {
    ADD_FAILURE() << "call of " << fn << " did not return within " << sim::to_seconds(timeout)
                  << " s of virtual time" << why_not() << "\nUART0 so far:\n"
                  << escape_bytes(machine().console().text(), true);
    save_artifacts();
    return 0;
  }
  return *r;
}

std::uint8_t* Harness::bytes(std::uint32_t addr, std::uint32_t len) {
  // The pointer goes straight into the board's memory, so what a caller writes through it is what
  // the firmware reads.
  std::uint8_t* p = board().sdram(addr, len);
  if (!p) throw std::out_of_range("harness: address outside SDRAM");
  return p;
}

bool Harness::wait_uart(const std::string& text, Time timeout, std::size_t from) {
  const sim::ConsoleLog& log = machine().console();
  // `from` counts from the oldest text the log still keeps. Text already there matches at once, so
  // waiting for a repeat needs a `from` beyond the earlier one.
  return run_until([&] { return log.from(log.first() + from).find(text) != std::string_view::npos; }, timeout,
                   on_uart0(text));
}

// Why the board may not have got there: it stopped, or the firmware is in its fatal trap.
std::string Harness::why_not() const {
  if (machine().stopped()) return " but the board stopped: " + machine().stop_reason();
  const std::string& fatal = machine().console().fatal();
  return fatal.empty() ? std::string() : " but the firmware is in its fatal trap: " + escape_bytes(fatal);
}

}  // namespace harness
