/*
 * Feeds one-line scripts to the parser and checks that each gives exactly one action or throws
 * ScriptError.
 */
#include <gtest/gtest.h>

#include "host/script/script.h"

namespace sim::host {
namespace {

TEST(InputScriptActions, ParseWithTheirHoldsAndRanges) {
  struct Case {
    const char* line;
    bool ok;
  };
  // The limits are tried on both sides: touch 319 239 and key 15 pass, while 320, 240, 16 and -1
  // fail. A hold may be left out but must be a time, and a key number in hex is refused.
  const Case cases[] = {
      {"1s touch 2 2", true},         {"+1s touch 319 239 300ms", true}, {"0s touch 320 0", false},
      {"0s touch 0 240", false},      {"0s touch 5", false},             {"0s touch 1 2 long", false},
      {"0s key 5", true},             {"0s key 15 2s", true},            {"0s key 16", false},
      {"0s key -1", false},           {"0s key 0x5", false},             {"0s button left", true},
      {"0s button right 1s", true},   {"0s button middle", false},       {"0s button", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    if (c.ok) {
      std::vector<ScriptAction> a = parse_script(c.line, "t");
      ASSERT_EQ(a.size(), 1u);
    } else {
      EXPECT_THROW(parse_script(c.line, "t"), ScriptError);
    }
  }
}

}  // namespace
}  // namespace sim::host
