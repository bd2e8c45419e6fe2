// The snapshot file refuses whatever is not a whole snapshot of its version:
// each damage below must be named, never read as a state.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/scheduler.h"
#include "core/state.h"
#include "machine/console_log.h"
#include "machine/snapshot.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes sample_state() {
  Bytes b(10000);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 7 % 251);
  return b;
}

Bytes sample_file() {
  sim::SnapshotHeader h;
  h.build_id = "0123456789abcdef";
  h.time = 20'000'000'906;
  h.asked = 20'000'000'000;
  h.instructions = 213'332'370;
  return sim::encode_snapshot(h, sample_state());
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The file with the first `from` replaced by `to` in its header.
Bytes edited(const std::string& from, const std::string& to) {
  std::string t = text(sample_file());
  t.replace(t.find(from), from.size(), to);
  return bytes(t);
}

TEST(SnapshotFile, ReadsBackWhatItWrote) {
  sim::SnapshotHeader h;
  EXPECT_EQ(sim::decode_snapshot(sample_file(), h), sample_state());
  EXPECT_EQ(h.build_id, "0123456789abcdef");
  EXPECT_EQ(h.time, 20'000'000'906u);
  EXPECT_EQ(h.asked, 20'000'000'000u);
  EXPECT_EQ(h.instructions, 213'332'370u);
}

struct Damage {
  const char* name;
  std::function<Bytes()> file;
  const char* says;
};

const Damage kDamages[] = {
    {"Empty", [] { return Bytes{}; }, "not a snapshot"},
    {"Foreign", [] { return bytes("PK\x03\x04 a zip file\n"); }, "not a snapshot of this simulator"},
    {"OtherVersion", [] { return edited("version 2", "version 1"); }, "version 1"},
    {"MissingField", [] { return edited("build ", "built "); }, "lacks `build`"},
    {"BadNumber", [] { return edited("instructions 213", "instructions x13"); }, "bad instruction count"},
    {"AskedAfterTaken", [] { return edited("asked 2", "asked 9"); }, "after its own"},
    {"Truncated",
     [] {
       Bytes f = sample_file();
       f.erase(f.end() - 10, f.end());
       return f;
     },
     "truncated"},
    {"CutInHeader",
     [] {
       Bytes f = sample_file();
       f.resize(40);
       return f;
     },
     "cut short"},
    {"BytesPastEnd",
     [] {
       Bytes f = sample_file();
       f.push_back(0);
       return f;
     },
     "past its end"},
    {"FlippedBit",
     [] {
       Bytes f = sample_file();
       f[f.size() - 5] ^= 0x10;
       return f;
     },
     "checksum"},
    {"HugeClaim", [] { return edited(" 10000 ", " 99999999999 "); }, "claims"},
};

class SnapshotDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(SnapshotDamage, IsRefusedWithItsReason) {
  sim::SnapshotHeader h;
  try {
    sim::decode_snapshot(GetParam().file(), h);
    FAIL() << "read as a state";
  } catch (const sim::SnapshotError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().says), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Files, SnapshotDamage, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// A part read back must be the part written: another name or another length is another layout.
TEST(StateIo, RefusesAPartOfAnotherLayout) {
  std::uint32_t a = 1, b = 2;
  sim::StateIo out;
  out.section("timer", [&] { out(a, b); });
  Bytes written = out.bytes();

  sim::StateIo wrong_name(written);
  EXPECT_THROW(wrong_name.section("uart", [&] { wrong_name(a, b); }), sim::StateError);
  sim::StateIo shorter(written);
  EXPECT_THROW(shorter.section("timer", [&] { shorter(a); }), sim::StateError);
  sim::StateIo longer(written);
  std::uint32_t c = 0;
  EXPECT_THROW(longer.section("timer", [&] { longer(a, b, c); }), sim::StateError);

  a = b = 0;
  sim::StateIo in(written);
  in.section("timer", [&] { in(a, b); });
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 2u);
  EXPECT_TRUE(in.at_end());
}

// A count larger than what is left cannot be believed: no allocation of it is tried.
TEST(StateIo, RefusesACountBeyondTheBytesLeft) {
  sim::StateIo out;
  std::uint64_t huge = 1ull << 60;
  out(huge);
  sim::StateIo in(out.bytes());
  std::vector<std::uint32_t> v;
  EXPECT_THROW(in(v), sim::StateError);
}

// Events come back at their times and, at the same time, in the order they were armed.
TEST(StateIo, EventsComeBackInTheirOrder) {
  std::vector<int> fired;
  auto board = [&fired](sim::Scheduler& s) {
    std::vector<std::unique_ptr<sim::Event>> ev;
    for (int n = 0; n < 4; ++n) ev.push_back(std::make_unique<sim::Event>(s, [&fired, n] { fired.push_back(n); }));
    return ev;
  };
  auto state = [](sim::StateIo& io, sim::Scheduler& s, std::vector<std::unique_ptr<sim::Event>>& ev) {
    io(s);
    for (auto& e : ev) io(*e);
    if (io.loading()) s.rearm_loaded(io);
  };
  sim::Scheduler a;
  auto ea = board(a);
  a.advance_to(100);
  ea[2]->schedule_at(150);
  ea[1]->schedule_at(150);
  ea[3]->schedule_at(120);
  ea[0]->schedule_at(200);
  ea[0]->cancel();
  sim::StateIo out;
  state(out, a, ea);

  sim::Scheduler b;
  auto eb = board(b);
  eb[0]->schedule_at(10);  // armed on this board before the load: gone after it
  sim::StateIo in(out.bytes());
  state(in, b, eb);
  EXPECT_EQ(b.now(), 100u);
  EXPECT_FALSE(eb[0]->pending());
  b.advance_to(1000);
  EXPECT_EQ(fired, (std::vector<int>{3, 2, 1}));
}

// A console log read back goes on from the count it had, whatever the log it is read into held.
TEST(StateIo, ConsoleLogGoesOnFromItsCount) {
  sim::ConsoleLog a;
  for (char c : std::string("boot\n12:0")) a.append(static_cast<std::uint8_t>(c), false, 5);
  sim::StateIo out;
  out(a);
  sim::ConsoleLog b;
  for (char c : std::string("a longer history\nof another board\n")) b.append(static_cast<std::uint8_t>(c), false, 9);
  sim::StateIo in(out.bytes());
  in(b);
  EXPECT_EQ(b.end(), a.end());
  EXPECT_EQ(b.text(), "");
  EXPECT_TRUE(b.lines(0, b.end()).empty()) << "no line of the other board's stays";
  for (char c : std::string("0:01\n")) b.append(static_cast<std::uint8_t>(c), false, 7);
  EXPECT_EQ(b.from(a.end()), "0:01\n");
}

}  // namespace
