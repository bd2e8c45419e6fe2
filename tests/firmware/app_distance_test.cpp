// The distance readout: one step length per step in quarter metres, and the
// layout of the readout inside the distance box.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include "inputs.h"
#include "screen.h"

namespace {

using namespace harness;

constexpr int kClockX = 19, kClockY = 32;
constexpr int kDistX = 160, kDistY = 92;

// The double goes in r0 and r1, as the soft-float calling convention has it.
void separar(Harness& h, double metros)
{
  std::uint32_t w[2];
  std::memcpy(w, &metros, sizeof metros);
  h.call("separarPartes", {w[0], w[1]});
}

TEST(AppDistance, EveryStepAddsTheStepLength) {
  const struct Case {
    double paso;
    std::vector<std::string> readouts;  // after each step, from x 160
  } cases[] = {
      {0.5, {"0.50", "1.00", "1.50"}},
      {0.25, {"0.25", "0.50", "0.75"}},
      {1.5, {"1.50", "3.00", "4.50", "6.00", "7.50", "9.00", "10.50"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "paso " << c.paso);
    Harness h;
    ASSERT_TRUE(wait_text(h, kClockX, kClockY, 2, "12:00:00", s(30)));
    EXPECT_TRUE(screen_shows(h, kDistX, kDistY, 2, "     ")) << "no distance before the first step";
    h.set_global<double>("paso", c.paso);
    for (const std::string& r : c.readouts) {
      ASSERT_TRUE(wait_text(h, kDistX, kDistY, 2, r, ms(1100)));
      h.run_for(ms(50));
      EXPECT_TRUE(screen_shows(h, 275, kDistY, 2, "m"));
    }
    h.run_for(ms(200));
    EXPECT_TRUE(screen_shows(h, kDistX, kDistY, 2, c.readouts.back())) << "one step a second";
  }
}

TEST(AppDistance, ActualizarDistanciaAddsPasoInQuarterMetres) {
  const struct Case {
    double paso;
    std::int32_t total, after;
  } cases[] = {
      {0.5, 0, 2},
      {0.25, 3, 4},
      {1.5, 38, 44},
      {1.0, 0x7ffffff0, 0x7ffffff4},
      {0.3, 10, 11},  // a finer part of paso is dropped: 1.2 quarters truncated
  };
  Harness h;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.paso << " + " << c.total);
    h.set_global<double>("paso", c.paso);
    EXPECT_EQ(static_cast<std::int32_t>(h.call("actualizarDistancia", {static_cast<std::uint32_t>(c.total)})),
              c.after);
  }
}

TEST(AppDistance, SepararPartesSplitsWholeMetresAndHundredths) {
  const struct Case {
    double metros;
    std::int32_t entera, decimal;
  } cases[] = {{0.0, 0, 0}, {0.25, 0, 25}, {9.75, 9, 75}, {10.0, 10, 0}, {1234.5, 1234, 50}, {10000.25, 10000, 25}};
  Harness h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.metros);
    separar(h, c.metros);
    EXPECT_EQ(h.global<std::int32_t>("parteEntera"), c.entera);
    EXPECT_EQ(h.global<std::int32_t>("parteDecimal"), c.decimal);
  }
}

// Drawn into the buffer of a board where main has not run.
TEST(AppDistance, ReadoutLayoutMovesThePointWithTheDigits) {
  const struct Case {
    std::int32_t entera, decimal;
    int x;
    std::string text;
  } cases[] = {
      {0, 50, 160, "0.50"},          {9, 75, 160, "9.75"},          {10, 0, 160, "10.00"},
      {99, 25, 160, "99.25"},        {100, 0, 160, "100.00"},       {999, 75, 160, "999.75"},
      {1000, 25, 160, "1000.25"},    {9999, 75, 160, "9999.75"},    {10000, 0, 176, "9999.9"},
      {123456, 50, 176, "9999.9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Harness h;
    h.set_global<std::int32_t>("parteEntera", c.entera);
    h.set_global<std::int32_t>("parteDecimal", c.decimal);
    h.call("pintarCuentaKilometros");
    EXPECT_TRUE(buffer_shows(h, c.x, kDistY, 2, c.text));
    const int end = c.x + 16 * static_cast<int>(c.text.size());
    EXPECT_LE(end, 272) << "ends left of the m label";
    EXPECT_TRUE(buffer_shows(h, end, kDistY, 2, " ")) << "nothing past the readout";
    if (c.x > kDistX) {
      EXPECT_TRUE(buffer_shows(h, kDistX, kDistY, 2, " ")) << "a fresh screen shows the overflow text alone";
    }
  }
}

// Each readout covers the one before; only the overflow text leaves the
// leading digit of a four-digit total in place.
TEST(AppDistance, LongerReadoutCoversTheShorterOne) {
  Harness h;
  const struct {
    std::int32_t entera, decimal;
    std::string seen;
  } steps[] = {{9, 75, "9.75   "}, {10, 0, "10.00  "}, {9999, 75, "9999.75"}, {10000, 0, "99999.9"}};
  for (const auto& st : steps) {
    SCOPED_TRACE(st.seen);
    h.set_global<std::int32_t>("parteEntera", st.entera);
    h.set_global<std::int32_t>("parteDecimal", st.decimal);
    h.call("pintarCuentaKilometros");
    EXPECT_TRUE(buffer_shows(h, kDistX, kDistY, 2, st.seen));
  }
}

// Steps during a visit collapse into the one pending flag: the total after
// the redraw is the total before plus one step, shown at once, and it keeps
// growing from there.
TEST(AppDistance, StepsOfAVisitCountAsOnePendingStep) {
  Harness h;
  ASSERT_TRUE(wait_text(h, kClockX, kClockY, 2, "12:00:00", s(30)));
  ASSERT_TRUE(wait_text(h, kDistX, kDistY, 2, "1.00", s(3)));
  touch(h, 230, 50);  // "Ajustes"
  ASSERT_TRUE(wait_text(h, 100, 22, 2, "Volumen:", s(2)));
  const double before = h.global<std::int32_t>("parteEntera") + h.global<std::int32_t>("parteDecimal") / 100.0;
  ASSERT_GE(before, 1.0);
  h.run_for(s(3));  // three steps or more
  touch(h, 50, 40);  // "<--"
  ASSERT_TRUE(wait_text(h, 178, 33, 2, "Ajustes", s(3)));
  h.run_for(ms(50));
  const double after = h.global<std::int32_t>("parteEntera") + h.global<std::int32_t>("parteDecimal") / 100.0;
  EXPECT_EQ(after, before + 0.5);
  char text[8];
  std::snprintf(text, sizeof text, "%.2f", after);
  EXPECT_TRUE(wait_text(h, kDistX, kDistY, 2, text, ms(50))) << "shown with the redraw";
  std::snprintf(text, sizeof text, "%.2f", after + 0.5);
  EXPECT_TRUE(wait_text(h, kDistX, kDistY, 2, text, ms(1100))) << "the next step";
}

// A touch held on the main screen stops nothing: the steps go on being
// counted and shown until it is lifted.
TEST(AppDistance, ATouchHeldOnTheMainScreenStopsNoStep) {
  Harness h;
  ASSERT_TRUE(wait_text(h, kClockX, kClockY, 2, "12:00:00", s(30)));
  ASSERT_TRUE(wait_text(h, kDistX, kDistY, 2, "1.00", s(3)));
  touch(h, 150, 135, s(3));  // outside every button
  for (const char* shown : {"1.50", "2.00", "2.50"}) EXPECT_TRUE(wait_text(h, kDistX, kDistY, 2, shown, ms(1100)));
  EXPECT_TRUE(screen_shows(h, 178, 33, 2, "Ajustes")) << "still the main screen, the pen down";
}

// With the step emulator stopped a redraw leaves the box empty but for "m".
TEST(AppDistance, StoppedStepsLeaveTheBoxEmptyAfterARedraw) {
  Harness h;
  ASSERT_TRUE(wait_text(h, kClockX, kClockY, 2, "12:00:00", s(30)));
  ASSERT_TRUE(wait_text(h, kDistX, kDistY, 2, "1.00", s(3)));
  ASSERT_TRUE(h.wait_uart("Pasos por minuto: 60", s(1)));
  h.uart0_send("d");
  h.run_for(ms(100));
  // Outside every button: nothing opens, the main screen is drawn again.
  touch(h, 150, 135);
  ASSERT_TRUE(wait_text(h, 178, 33, 2, "Ajustes", s(2)));
  h.run_for(s(3));
  EXPECT_TRUE(screen_shows(h, kDistX, kDistY, 2, "       "));
  EXPECT_TRUE(screen_shows(h, 275, kDistY, 2, "m"));
}

}  // namespace
