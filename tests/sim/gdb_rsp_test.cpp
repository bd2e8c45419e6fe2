// Framing of the GDB remote protocol: checksums, escapes, acknowledgements
// and the interrupt byte, however the bytes are split.
#include "host/gdb/rsp.h"

#include <gtest/gtest.h>

namespace sim::host::gdb {
namespace {

TEST(GdbFraming, FramesWithChecksumAndEscapes) {
  EXPECT_EQ(frame("OK"), "$OK#9a");
  EXPECT_EQ(frame(""), "$#00");
  // '}' 0x7d, then the character xor 0x20; the sum counts what is sent.
  EXPECT_EQ(frame("a#b"), "$a}\x03" "b#43");
}

TEST(GdbFraming, ReaderTakesPacketsAcksAndInterruptsAcrossSplits) {
  // "X0,1:}" sent with its '}' escaped; the last packet's checksum is wrong.
  std::string x = "X0,1:}";
  unsigned sum = 0;
  for (char c : std::string("X0,1:}\x5d")) sum += static_cast<unsigned char>(c);
  char hexsum[3];
  std::snprintf(hexsum, sizeof hexsum, "%02x", sum & 0xff);
  std::string stream = "+";
  stream.append(frame("m0c000000,4")).append("-\x03" "$X0,1:}\x5d#").append(hexsum).append("$OK#00");
  for (std::size_t split = 0; split <= stream.size(); ++split) {
    SCOPED_TRACE(split);
    Reader r;
    std::vector<Item> items;
    r.feed(stream.data(), split, items);
    r.feed(stream.data() + split, stream.size() - split, items);
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[0].kind, Item::Ack);
    EXPECT_EQ(items[1].kind, Item::Packet);
    EXPECT_EQ(items[1].payload, "m0c000000,4");
    EXPECT_EQ(items[2].kind, Item::Nak);
    EXPECT_EQ(items[3].kind, Item::Interrupt);
    EXPECT_EQ(items[4].kind, Item::Packet);
    EXPECT_EQ(items[4].payload, x);
    EXPECT_EQ(items[5].kind, Item::BadPacket) << "a wrong checksum";
  }
}

TEST(GdbFraming, OversizedPacketIsDroppedNotKept) {
  std::string big(Reader::kMaxPacket + 10, 'a');
  std::string f = frame(big);
  Reader r;
  std::vector<Item> items;
  r.feed(f.data(), f.size(), items);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].kind, Item::BadPacket);
}

TEST(GdbFraming, HexAndLittleEndianValues) {
  EXPECT_EQ(le32(0x0c104018), "1840100c");
  EXPECT_EQ(parse_le32("1840100c"), 0x0c104018u);
  EXPECT_FALSE(parse_le32("1840100").has_value());
  EXPECT_FALSE(from_hex("zz").has_value());
  EXPECT_EQ(parse_hex("1c00"), 0x1c00u);
  EXPECT_FALSE(parse_hex("").has_value());
  EXPECT_FALSE(parse_hex("12g").has_value());
}

}  // namespace
}  // namespace sim::host::gdb
