#pragma once
// What the script verbs share: argument helpers, and one function per group
// of verbs that adds them to the table the runner knows.
#include <map>
#include <string>
#include <vector>

#include "host/script/script.h"
#include "machine/hold.h"

namespace sim::host {

constexpr Time kDefaultWait = 10 * kSecond;

// An optional duration at `at`, kDefaultWait or kDefaultHold when absent (throws ScriptError).
Time timeout_arg(const Args& a, std::size_t at);
Time hold_arg(const Args& a, std::size_t at);

// uart (with a gap between characters), expect-uart, expect-no-uart, wait-uart, quit
void add_serial_verbs(std::map<std::string, Verb>& v);
// touch, swipe, key, button
void add_input_verbs(std::map<std::string, Verb>& v);
// touch-down, touch-up, key-down, key-up, button-down, button-up
void add_held_input_verbs(std::map<std::string, Verb>& v);
// screenshot, expect-text, wait-text, expect-screen, wait-change, wait-settled
void add_screen_verbs(std::map<std::string, Verb>& v);
// record-start, record-stop
void add_record_verbs(std::map<std::string, Verb>& v);
// expect-led, wait-led, expect-segs, wait-segs
void add_board_verbs(std::map<std::string, Verb>& v);
// snapshot
void add_snapshot_verbs(std::map<std::string, Verb>& v);

}  // namespace sim::host
