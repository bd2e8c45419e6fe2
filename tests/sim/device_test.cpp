// Registers as declared: which bits a write stores, clears or leaves, the
// names of the fields in traces, and blocks declared once for every copy.
#include "core/device.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/bus.h"
#include "model_context.h"
#include "soc/clock_power.h"

namespace sim {
namespace {

// Builds a small register block whose CTRL mixes stored, write-one-to-clear and read-only bits,
// and checks what survives a write. Accesses go straight to the block or through a Bus, which
// finds the block by address and can trace each write with its field names. The last test checks
// the bus itself, at the edges of its regions.
constexpr Field kMode{"MODE", 0, 2}, kRun{"RUN", 2}, kDone{"DONE", 4}, kErr{"ERR", 5}, kId{"ID", 8, 8};

// A block with a control register of every kind of bit and two channels of a repeated pair.
class Block : public Device {
 public:
  void state(sim::StateIo&) override {}
  explicit Block(Context& ctx) : Device(ctx, "block", 0x01d90000, 0x40) {
    std::vector<Register> regs{{.name = "CTRL",
                                .offset = 0x0,
                                .reset = kId.put(0x5a),
                                .writable = bits({kMode, kRun}),
                                .w1c = bits({kDone, kErr}),
                                .read_only = kId,
                                .fields = {kMode, kRun, kDone, kErr, kId},
                                .write = [this](std::uint32_t v) { written.push_back(v); }}};
    // The offsets given are those of copy 0; copy 1 lies 0x10 further, at 0x20 and 0x24, and the #
    // in each name becomes the copy's number.
    std::vector<Register> channels = repeat(2, 0x10, [](int) {
      return std::vector<Register>{{.name = "SRC#", .offset = 0x10},
                                   {.name = "CNT#", .offset = 0x14, .writable = 0xff}};
    });
    regs.insert(regs.end(), channels.begin(), channels.end());
    define(std::move(regs));
  }
  // Sets the bits from the model's side, past the write rules: a bus write of 1 would clear them
  // instead.
  void finish() { latch(0) |= kDone | kErr; }
  std::vector<std::uint32_t> written;
};

struct DeviceTest : ::testing::Test, ModelContext {
  Block block{ctx};
};

TEST_F(DeviceTest, AWriteStoresWritableBitsClearsWriteOneBitsAndLeavesTheModelsOwn) {
  block.finish();
  // Every bit is 1 except ERR, so CTRL ends as 0x5a27: MODE 3, RUN 4, ERR 0x20 and ID 0x5a00.
  block.write(0, 0xffff'ffff & ~kErr, 4);
  EXPECT_EQ(block.read(0, 4), kMode | kRun | kErr | kId.put(0x5a))
      << "DONE cleared by its 1, ERR kept by its 0, ID kept, undeclared bits dropped";
  EXPECT_EQ(block.written, (std::vector<std::uint32_t>{0xffff'ffff & ~kErr})) << "the behaviour sees what was written";
  // Zero clears the stored MODE and RUN but not ERR, which needs a 1 to go.
  block.write(0, 0, 4);
  EXPECT_EQ(block.read(0, 4), kErr | kId.put(0x5a));
}

TEST_F(DeviceTest, ARepeatedBlockIsEveryCopyAtItsStrideWithItsNumber) {
  const struct {
    std::uint32_t offset;
    const char* name;
  } cases[] = {{0x10, "SRC0"}, {0x14, "CNT0"}, {0x20, "SRC1"}, {0x24, "CNT1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(block.register_name(c.offset), nullptr);
    EXPECT_STREQ(block.register_name(c.offset), c.name);
    block.write(c.offset, 0x1234, 4);
    // SRC declares no writable mask and keeps the whole value; CNT has mask 0xff, so 0x1234 leaves
    // 0x34.
    EXPECT_EQ(block.read(c.offset, 4), std::string(c.name).starts_with("CNT") ? 0x34u : 0x1234u);
  }
}

TEST_F(DeviceTest, DescribeNamesTheFieldsOfAValueAndWhatNoFieldCovers) {
  const struct {
    std::uint32_t offset, value;
    unsigned width;
    const char* says;
  } cases[] = {
      {0x0, kMode.put(3) | kRun | kId.put(0x5a), 4, "MODE=3 RUN ID=0x5a"},
      {0x0, kDone | 0x40000000, 4, "DONE ?=0x40000000"},
      {0x1, 0x5a, 1, "ID=0x5a"},  // the byte lane of ID alone
      {0x0, 0, 4, ""},
      {0x10, 0x1234, 4, ""},  // no fields declared
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    EXPECT_EQ(block.describe(c.offset, c.value, c.width), c.says);
  }
  Line idle;
  soc::ClockPower clock_power{ctx, idle};
  // The value splits as 0x38 << 12, 2 << 4 and 1.
  EXPECT_EQ(clock_power.describe(0x0, 0x38021), "MDIV=0x38 PDIV=2 SDIV=1") << "PLLCON as sys_init sets it: 64 MHz";
}

TEST_F(DeviceTest, TheTraceEndsEachLineWithTheFieldsWhenAsked) {
  Bus bus{diag};
  bus.attach(block);
  std::vector<std::string> lines;
  bus.set_trace([&](const std::string& l) { lines.push_back(l); });
  bus.write(0x01d90000, kRun, 4);
  // Setting a trace replaces the one before, so the two writes give two lines, not three.
  bus.set_trace([&](const std::string& l) { lines.push_back(l); }, {}, Bus::describe_fields);
  bus.write(0x01d90000, kRun, 4);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with("W32 block.CTRL = 0x4")) << lines[0];
  EXPECT_EQ(lines[1], lines[0] + "  [RUN]");
}

// The memory map has one owner for each address: RAM and registers may not overlap.
TEST_F(DeviceTest, TheBusRefusesARegionOverAnother) {
  Bus bus{diag};
  std::vector<std::uint8_t> ram(0x100);
  bus.attach(block);
  // The block covers 0x40 bytes, so this RAM would share its last 0x10.
  EXPECT_THROW(bus.attach({"ram", block.base() + 0x30, 0x100, ram.data()}), std::logic_error);
  // Starting exactly where the block ends is no overlap.
  const Bus::Ram& r = bus.attach({"ram", block.base() + block.size(), 0x100, ram.data()});
  // The last word that fits: 0xfc + 4 is the size, 0x100, while from 0xfd the access would need
  // one byte more.
  EXPECT_EQ(bus.ram(r.base + 0xfc, 4), ram.data() + 0xfc);
  EXPECT_EQ(bus.ram(r.base + 0xfd, 4), nullptr) << "an access reaching past the end";
  std::uint32_t v = 0;
  // The read starts inside the RAM but ends two bytes past it, so it fails as a whole.
  EXPECT_FALSE(bus.read(r.base + 0xfe, 4, v, "test"));
}

}  // namespace
}  // namespace sim
