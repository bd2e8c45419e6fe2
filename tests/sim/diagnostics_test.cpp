// Reports by category: what the guest did wrong, what is not modelled, and
// what the board did; filtered on the console, kept in full.
#include "core/diagnostics.h"

#include <gtest/gtest.h>

#include "model_context.h"
#include "soc/clock_power.h"
#include "soc/intc.h"
#include "soc/watchdog.h"

namespace sim {
namespace {

using Category = Diagnostics::Category;

// The lines are declared before the devices because members are built in that order and the
// constructors take the lines by name. The context comes from the base class, so ctx exists before
// any of them.
struct Rig : ModelContext {
  Line idle, wdt_irq, reset;
  soc::Intc intc{ctx};
  soc::ClockPower clock_power{ctx, idle};
  soc::Watchdog watchdog{ctx, wdt_irq, reset};
};

TEST(Diagnostics, ModelsFileEachReportUnderWhatItIs) {
  struct Case {
    const char* what;
    std::function<void(Rig&)> act;
    Category category;
  } cases[] = {
      {"write to the read-only INTPND", [](Rig& r) { r.intc.write(0x04, 1, 4); }, Category::kGuestError},
      {"read of an offset the block lacks", [](Rig& r) { r.intc.read(0x30, 4); }, Category::kGuestError},
      {"STOP mode, which is not modelled", [](Rig& r) { r.clock_power.write(0x4, 0x7ff9, 4); }, Category::kUnmodelled},
      {"the watchdog resetting the chip", [](Rig& r) { r.sched.advance_to(10 * kSecond); }, Category::kEvent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh rig for each case keeps the count of one report true for that action alone. The
    // watchdog case writes no register: it only lets ten simulated seconds pass, so the watchdog
    // must expire from its reset state and report once.
    Rig r;
    c.act(r);
    ASSERT_EQ(r.diag.reports().size(), 1u);
    EXPECT_EQ(r.diag.reports()[0].category, c.category);
    EXPECT_EQ(r.diag.reports(c.category).size(), 1u);
    EXPECT_NE(r.diag.format(r.diag.reports()[0]).find(Diagnostics::name(c.category)), std::string::npos)
        << r.diag.format(r.diag.reports()[0]);
  }
}

TEST(Diagnostics, EchoesOnlyTheChosenCategoriesButKeepsEveryReport) {
  Diagnostics diag;
  // The set names what is echoed, so the other two categories stay silent.
  diag.set_echo({Category::kUnmodelled});
  // Capture has to start before the first report, because echoing happens as each report is filed.
  testing::internal::CaptureStderr();
  diag.report(Category::kGuestError, "intc", "write to read-only INTPND ignored (0x1)");
  diag.report(Category::kUnmodelled, "clock_power", "CLKCON STOP mode is not modelled");
  diag.report(Category::kEvent, "watchdog", "watchdog reset");
  std::string echoed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(echoed.find("INTPND"), std::string::npos) << echoed;
  EXPECT_EQ(echoed.find("watchdog reset"), std::string::npos) << echoed;
  // Matches source, category name and text in that order; the message's own "not modelled" comes
  // later and could not satisfy this.
  EXPECT_NE(echoed.find("clock_power: not modelled: CLKCON STOP"), std::string::npos) << echoed;
  // The echo filter affects stderr only, so the two silent reports are still stored.
  EXPECT_EQ(diag.reports().size(), 3u);
  EXPECT_TRUE(diag.echoes(Category::kUnmodelled));
  EXPECT_FALSE(diag.echoes(Category::kGuestError));
}

}  // namespace
}  // namespace sim
