/*
 * Runs the firmware's keypad functions on a parked board and checks the codes they return and the
 * virtual time they take. Each test gets a fresh fixture, which initialises the board, the timers
 * and then the keypad. Keys are held directly on the simulated pad for the scan tests, while the
 * blocking calls get theirs from timed or scripted presses that play out while the call runs.
 */
#include <gtest/gtest.h>

#include "input_drivers.h"

namespace fwtest {
namespace {

// Both lie above 0xf, the highest key code, so neither can be mistaken for a key.
constexpr std::uint32_t kFailure = 0xff, kTimeout = 0xfe;

class KeypadTest : public InputDriverTest {
 protected:
  // The base goes first: it runs sys_init and parks the core, then calls timers_init, all before
  // keypad_init.
  void SetUp() override {
    InputDriverTest::SetUp();
    h.call("keypad_init", {}, s(2));
  }
  sim::board::Keypad& pad() { return h.board().keypad; }
};

TEST_F(KeypadTest, ScanFindsTheSmallestCodeHeld) {
  struct Case {
    std::vector<int> held;
    std::uint32_t code;
  };
  // Order of pressing is irrelevant: 0xe, 0xd, 0xa still scans as 0xa. Code 0 is a real key,
  // distinct from kFailure for none held.
  const Case cases[] = {
      {{}, kFailure},      {{0x9}, 0x9},        {{0x5, 0x2}, 0x2}, {{0x9, 0xb}, 0x9},
      {{0xf}, 0xf},        {{0x0, 0xf}, 0x0},   {{0xc, 0x7}, 0x7}, {{0xe, 0xd, 0xa}, 0xa},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.held));
    for (int k : c.held) pad().press(k);
    EXPECT_EQ(h.call("keypad_scan"), c.code);
    EXPECT_EQ(h.call("keypad_pressed"), c.held.empty() ? 0u : 1u);
    // Keys stay down until released, and one left over would change the next case's smallest code.
    pad().release_all();
  }
}

TEST_F(KeypadTest, HighNibbleOfZeroIsNoKey) {
  pad().set_upper_nibble(0x0);
  EXPECT_EQ(h.call("keypad_scan"), kFailure);
  EXPECT_EQ(h.call("keypad_pressed"), 0u);
  pad().press(0x6);
  EXPECT_EQ(h.call("keypad_scan"), 0x6u);
  EXPECT_EQ(h.call("keypad_pressed"), 1u);
}

TEST_F(KeypadTest, GetcharReturnsTheKeyOnlyAfterReleasePlus100ms) {
  key(h, 0x5, s(2));
  std::uint32_t code = 0;
  Time took = timed_call("keypad_getchar", {}, code);
  EXPECT_EQ(code, 0x5u);
  // The calibrated delay is good to a fraction of a millisecond.
  EXPECT_GE(took, s(2) + ms(99));
  EXPECT_LT(took, s(2) + ms(103));
}

TEST_F(KeypadTest, PressShorterThanTheSettleTimeIsAFailure) {
  key(h, 0x3, ms(10));
  std::uint32_t code = 0;
  Time took = timed_call("keypad_getchar", {}, code);
  EXPECT_EQ(code, kFailure);
  EXPECT_GE(took, ms(129)) << "30 ms settle, then 100 ms after the release";
}

TEST_F(KeypadTest, GetchartimeMeasuresTheHold) {
  key(h, 0xc, ms(500));
  // The hold in milliseconds is stored as a halfword through the pointer, separately from the
  // returned code.
  std::uint32_t code = h.call("keypad_getchartime", {kData}, s(2));
  EXPECT_EQ(code, 0xcu);
  EXPECT_NEAR(scratch16(0), 500, 1);
}

TEST_F(KeypadTest, TimeoutGetchar) {
  struct Case {
    std::uint32_t ms;
    Time key_at;  // kNever: no key
    std::uint32_t result;
    Time took_min, took_max;
  };
  const Case cases[] = {
      {1000, sim::kNever, kTimeout, ms(999), ms(1001)},
      {0, sim::kNever, kTimeout, 0, ms(1)},  // gives up at once, like timer3_start_timeout(0)
      {1000, ms(300), 0x8, ms(300) + kDefaultHold + ms(99), ms(300) + kDefaultHold + ms(103)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ms << " ms");
    // Declared outside the `if` so that the script lives through the timed call below.
    std::unique_ptr<ScriptedInputs> later;
    if (c.key_at != sim::kNever)
      later = std::make_unique<ScriptedInputs>(h, std::to_string(c.key_at / sim::kMillisecond) + "ms key 8");
    std::uint32_t r = 0;
    Time took = timed_call("keypad_timeout_getchar", {c.ms}, r);
    EXPECT_EQ(r, c.result);
    EXPECT_GE(took, c.took_min);
    EXPECT_LE(took, c.took_max);
  }
}

TEST_F(KeypadTest, ScriptedKeyReachesAWaitingGetchar) {
  ScriptedInputs script(h, "+200ms key 5\n");
  EXPECT_EQ(h.call("keypad_getchar", {}, s(2)), 0x5u);
  EXPECT_EQ(script.failures(), 0);
}

}  // namespace
}  // namespace fwtest
