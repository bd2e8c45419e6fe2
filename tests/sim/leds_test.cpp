/*
 * Drives two pins as output or input and checks what the LED model makes of them: the lit state
 * after each drive, the flash count and the change events sent to a listener. An LED lights on a
 * pin driven low.
 */
#include "board/leds.h"

#include <gtest/gtest.h>

namespace sim::board {
namespace {

using Led = Leds::Led;

TEST(LedsTest, LitOnlyWhileThePortDrivesThePinLow) {
  Pin left, right;
  Leds leds{left, right};
  struct Case {
    bool output, level, lit;
  };
  const Case cases[] = {{true, false, true}, {true, true, false}, {false, false, false}, {false, true, false}};
  for (const Case& c : cases) {
    left.port_drive(c.output, c.level);
    EXPECT_EQ(leds.lit(Led::kLeft), c.lit) << "output " << c.output << " level " << c.level;
    EXPECT_FALSE(leds.lit(Led::kRight));
  }
}

TEST(LedsTest, CountsFlashesAndTellsListeners) {
  Pin left, right;
  Leds leds{left, right};
  std::vector<std::pair<Led, bool>> seen;
  leds.on_change([&](Led l, bool lit) { seen.emplace_back(l, lit); });
  right.port_drive(true, true);
  for (int i = 0; i < 3; ++i) {
    right.port_drive(true, false);
    right.port_drive(true, true);
  }
  EXPECT_EQ(leds.flashes(Led::kRight), 3u);
  EXPECT_EQ(leds.flashes(Led::kLeft), 0u);
  // The first drive, output high, leaves the LED dark and sends no event, so three low pulses give
  // 3 x 2 = 6.
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0], std::make_pair(Led::kRight, true));
  EXPECT_EQ(seen[1], std::make_pair(Led::kRight, false));
}

}  // namespace
}  // namespace sim::board
