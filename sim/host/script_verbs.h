#pragma once
// What the script verbs share: argument helpers, and one function per group
// of verbs that adds them to the table the runner knows.
#include <map>
#include <string>
#include <vector>

#include "host/script.h"
#include "machine/hold.h"

namespace sim::host {

constexpr Time kDefaultWait = 10 * kSecond;

using Args = std::vector<std::string>;

inline void no_check(const Args&) {}
// An optional duration at `at`: checked when parsed, kDefaultWait or kDefaultHold when absent.
void check_duration_arg(const Args& a, std::size_t at);
Time timeout_arg(const Args& a, std::size_t at);
Time hold_arg(const Args& a, std::size_t at);

// uart, expect-uart, wait-uart, quit
void add_serial_verbs(std::map<std::string, Verb>& v);
// touch, key, button
void add_input_verbs(std::map<std::string, Verb>& v);
// screenshot, expect-text, wait-text
void add_screen_verbs(std::map<std::string, Verb>& v);

}  // namespace sim::host
