// The watch under a long stream of random use: touches anywhere and on
// every screen's zones, keys with random holds, both push buttons and
// console bytes of every value, from a seeded script. It must keep running:
// no board stop, no fatal trap, its clock still counting at the end, and no
// report from a model of something the firmware should not do.
//
// The suite runs 10 minutes of virtual time; `make soak` runs longer
// (S3CEV40_SOAK_MINUTES), and S3CEV40_SOAK_SEED picks another script.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "inputs.h"
#include "screen.h"

namespace {

using namespace harness;
using sim::kMillisecond;
using sim::kSecond;

constexpr Time kStartUp = s(30);
constexpr int kMainClockX = 19, kMainClockY = 32;
constexpr std::uint32_t kRtcBcdsec = 0x30;

std::uint64_t env_number(const char* name, std::uint64_t otherwise) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : otherwise;
}

// Inside each touch zone of the screens: main (the four buttons), settings
// (back, slider, time, step length) and stopwatch (back, start, left, right).
struct Zone {
  int x0, y0, x1, y1;
};
constexpr Zone kZones[] = {
    {41, 151, 104, 209},  {131, 151, 194, 209}, {221, 151, 284, 209}, {171, 31, 299, 69},
    {21, 21, 79, 49},     {21, 71, 299, 101},   {151, 116, 299, 159}, {181, 176, 299, 219},
    {131, 171, 189, 219}, {101, 171, 149, 219}, {171, 171, 219, 219},
};

// The random script and what it holds.
struct Script {
  std::string text;
  std::size_t byte_values = 0;  // distinct console bytes sent
};

// One action every 50 ms to 3 s, holds from 10 ms to 2 s. Console bytes
// come in runs of one to six, each 40 to 100 ms after the last, as typed:
// the console answers each inside its receive handler, so bytes sent back
// to back at the line rate would overrun it. Their values go through every
// byte in a shuffled order, then again.
Script random_script(std::uint64_t seed, Time length) {
  std::mt19937_64 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<int> values(256);
  for (int i = 0; i < 256; ++i) values[static_cast<std::size_t>(i)] = i;
  std::shuffle(values.begin(), values.end(), rng);
  std::size_t next_value = 0;

  std::ostringstream out;
  Time t = 0, previous = 0;
  auto at = [&](Time gap) {
    t += gap;
    out << "+" << (t - previous) / kMillisecond << "ms ";
    previous = t;
  };
  for (t = static_cast<Time>(pick(50, 3000)) * kMillisecond; t < length;
       t += static_cast<Time>(pick(50, 3000)) * kMillisecond) {
    at(0);
    int hold = pick(0, 3) == 0 ? pick(10, 2000) : pick(60, 300);
    int kind = pick(0, 99);
    if (kind < 20) {
      out << "touch " << pick(0, 319) << " " << pick(0, 239) << " " << hold << "ms";
    } else if (kind < 40) {
      const Zone& z = kZones[pick(0, std::size(kZones) - 1)];
      out << "touch " << pick(z.x0, z.x1) << " " << pick(z.y0, z.y1) << " " << hold << "ms";
    } else if (kind < 62) {
      out << "key " << pick(0, 15) << " " << hold << "ms";
    } else if (kind < 75) {
      out << "button " << (pick(0, 1) ? "left" : "right") << " " << hold << "ms";
    } else {
      for (int n = pick(1, 6); n > 0; --n) {
        char b[16];
        std::snprintf(b, sizeof b, "uart \"\\x%02x\"", values[next_value++ % values.size()]);
        out << b;
        if (n > 1) {
          out << "\n";
          at(static_cast<Time>(pick(40, 100)) * kMillisecond);
        }
      }
    }
    out << "\n";
  }
  return {out.str(), std::min(next_value, values.size())};
}

std::string report_origin(Harness& h, const sim::Diagnostics::Report& r) {
  std::optional<sim::Symbol> s = h.machine().image().at(r.pc);
  return s ? s->name : "?";
}

TEST(Soak, RandomUseLeavesTheWatchRunning) {
  const Time length = env_number("S3CEV40_SOAK_MINUTES", 10) * 60 * kSecond;
  const std::uint64_t seed = env_number("S3CEV40_SOAK_SEED", 20261224);
  SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << sim::to_seconds(length) << " s");
  Harness h;
  ASSERT_TRUE(wait_text(h, kMainClockX, kMainClockY, 2, "12:00:0", kStartUp));

  Script script = random_script(seed, length);
  if (length >= 10 * 60 * kSecond) {
    EXPECT_EQ(script.byte_values, 256u) << "every byte value goes to the console";
  }
  ScriptedInputs inputs(h, script.text);
  const Time end = h.now() + length;
  while (h.now() < end && !h.machine().stopped()) h.run_for(std::min(s(10), end - h.now()));
  ASSERT_FALSE(h.machine().stopped()) << "at " << sim::to_seconds(h.now()) << " s: " << h.machine().stop_reason();
  EXPECT_EQ(inputs.failures(), 0);
  EXPECT_EQ(h.uart0().find("ERROR FATAL"), std::string::npos) << escape_bytes(h.uart0(), true);

  // The clock counts on, whatever the inputs set it to.
  h.run_for(s(3));
  std::uint32_t before = h.board().rtc.read(kRtcBcdsec, 1);
  h.run_for(ms(2100));
  EXPECT_NE(h.board().rtc.read(kRtcBcdsec, 1), before) << "the real-time clock stands still";
  ASSERT_FALSE(h.machine().stopped()) << h.machine().stop_reason();

  std::vector<std::string> unexpected;
  for (const auto& r : h.board().diag.reports())
    unexpected.push_back(h.board().diag.format(r) + " (in " + report_origin(h, r) + ")");
  EXPECT_TRUE(unexpected.empty()) << unexpected.size() << " report(s), the first:\n"
                                  << unexpected.front() << (unexpected.size() > 1 ? "\n" + unexpected[1] : "");
}

}  // namespace
