/*
 * Writes the system, bus and memory controller registers as words and checks which values read
 * back unchanged, which bits are fixed and which settings produce a report.
 */
#include "soc/system_regs.h"

#include <gtest/gtest.h>

#include "model_context.h"

namespace sim::soc {
namespace {

class SystemRegsTest : public ::testing::Test, public ModelContext {
 protected:

  SystemRegs sys{ctx};
  SystemBus sbus{ctx};
  MemoryController mem{ctx};
};

TEST_F(SystemRegsTest, FirmwareSetUpIsStoredWithoutReports) {
  sbus.write(0x0, 0x8000001b, 4);
  sys.write(0x0, 0x0, 4);
  EXPECT_EQ(sbus.read(0x0, 4), 0x8000001bu);
  EXPECT_EQ(sys.read(0x0, 4), 0x0u);
  sys.write(0x4, 0x0c800c00, 4);
  EXPECT_EQ(sys.read(0x4, 4), 0x0c800c00u);
  mem.write(0x1c, 0x18001, 4);
  EXPECT_EQ(mem.read(0x1c, 4), 0x18001u);
  EXPECT_TRUE(diag.reports().empty());
}

TEST_F(SystemRegsTest, CacheModesAreReportedAsNotModelled) {
  // The mode sits from bit 1 upwards, so the values written are 2, 4 and 6; each is stored and
  // adds one report.
  for (std::uint32_t mode : {1u, 2u, 3u}) {
    SCOPED_TRACE(mode);
    std::size_t before = diag.reports().size();
    sys.write(0x0, mode << 1, 4);
    EXPECT_EQ(diag.reports().size(), before + 1);
    EXPECT_EQ(sys.read(0x0, 4), mode << 1);
  }
}

TEST_F(SystemRegsTest, EndianAndBankZeroWidthOfBwsconComeFromPins) {
  // The low four bits ignore the write, so 7 reads back as 0 while the other digits are kept,
  // without a report.
  mem.write(0x0, 0x11111117, 4);
  EXPECT_EQ(mem.read(0x0, 4), 0x11111110u);
  EXPECT_TRUE(diag.reports().empty());
}

}  // namespace
}  // namespace sim::soc
