// Number conversions and the polled UART0 functions.
#include <vector>

#include "parked_board.h"

namespace {

using namespace fwtest;

// The functions that own a static buffer are called by their full names: the
// plain name also belongs to the buffer ("int32toString(long)::buf").
class Conversions : public ParkedBoard {
 public:
  // The call's result is taken as an address in the board's memory and the text is read from
  // there. It has to be read before the same function runs again and overwrites its static buffer.
  std::string text_of(const char* fn, std::uint32_t value) { return string_at(h.call(fn, {value})); }
  // The text is placed in board memory first and its address passed. The register comes back
  // unsigned, so the cast is what lets negative results compare.
  std::int32_t value_of(const char* fn, const std::string& text) {
    return static_cast<std::int32_t>(h.call(fn, {put_string(text)}));
  }
};

TEST_F(Conversions, Int32ToDecimalText) {
  struct Case {
    std::int32_t value;
    const char* text;
  };
  // The minimum is written as -2147483647 - 1 because 2147483648 does not fit a 32-bit int. It has
  // no positive counterpart either, so a conversion that negates first meets its overflow here.
  for (Case c : {Case{0, "0"}, Case{7, "7"}, Case{-7, "-7"}, Case{10, "10"}, Case{-100, "-100"},
                 Case{2147483647, "2147483647"}, Case{-2147483647 - 1, "-2147483648"}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_of("int32toString(long)", static_cast<std::uint32_t>(c.value)), c.text);
  }
}

TEST_F(Conversions, DecimalTextToInt32CountsEveryCharacter) {
  struct Case {
    const char* text;
    std::int32_t value;
  };
  // A character that is no digit is not rejected but added as its code minus 48. "1a" gives 1 * 10
  // + (97 - 48) = 59. In "+5" the plus counts as 43 - 48 = -5, so the result is -5 * 10 + 5 = -45.
  for (Case c : {Case{"0", 0}, Case{"42", 42}, Case{"-42", -42}, Case{"-0", 0}, Case{"", 0}, Case{"-", 0},
                 Case{"2147483647", 2147483647}, Case{"-2147483648", -2147483647 - 1},
                 Case{"2147483648", -2147483647 - 1},  // wraps
                 Case{"12\r", 85},                     // 12 * 10 + (13 - 48)
                 Case{"1a", 59}, Case{"+5", -45}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(value_of("stringtoInt32", c.text), c.value);
  }
}

TEST_F(Conversions, Int32ToHexText) {
  struct Case {
    std::uint32_t value;
    const char* text;
  };
  // The last two values have the top bit set and must come out as plain bit patterns, without a
  // minus sign. 0x10 checks that a zero after the first digit is kept.
  for (Case c : {Case{0, "0"}, Case{0x7f, "7f"}, Case{0xabc, "abc"}, Case{0x10, "10"},
                 Case{0x80000000u, "80000000"}, Case{0xffffffffu, "ffffffff"}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_of("hextoString(long)", c.value), c.text);
  }
}

TEST_F(Conversions, HexTextToInt32InEitherCase) {
  struct Case {
    const char* text;
    std::uint32_t value;
  };
  // Nine digits are one more than 32 bits hold: each new digit shifts the earlier ones up by four
  // bits, so the leading 1 drops out and 0x23456789 is left.
  for (Case c : {Case{"0", 0}, Case{"aBc", 0xabc}, Case{"ABC", 0xabc}, Case{"09afAF", 0x09afaf},
                 Case{"ffffffff", 0xffffffffu}, Case{"123456789", 0x23456789}, Case{"", 0}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(static_cast<std::uint32_t>(value_of("stringtoHex", c.text)), c.value);
  }
}

// Both calls are made before either text is read. If the two functions shared a buffer, the first
// check would find "beef" instead of "1234".
TEST_F(Conversions, EachTextStaysUntilTheNextCallOfItsOwnFunction) {
  const std::uint32_t dec = h.call("int32toString(long)", {1234});
  const std::uint32_t hex = h.call("hextoString(long)", {0xbeef});
  EXPECT_EQ(string_at(dec), "1234");
  EXPECT_EQ(string_at(hex), "beef");
}

class Uart0 : public ParkedBoard {};

TEST_F(Uart0, SendsEveryByteAsItIs) {
  for (std::uint32_t b : {0x00u, 0x41u, 0x80u, 0xffu}) h.call("uart0_putchar", {b});
  h.call("uart0_puts", {put_string("ab")});
  *h.bytes(kData + 0x40, 4) = 'c';
  *h.bytes(kData + 0x41, 1) = 0;
  *h.bytes(kData + 0x42, 1) = 'd';
  *h.bytes(kData + 0x43, 1) = 0;
  h.call("uart0_puts", {kData + 0x40});  // stops at the first NUL
  h.call("uart0_putint", {static_cast<std::uint32_t>(-2147483647 - 1)});
  h.call("uart0_puthex", {0x7f});
  // The last bytes need time to leave the line before the captured output is compared.
  idle_for(ms(5));

  // The explicit length 4 is needed because the first byte is NUL; without it the string would be
  // built empty.
  EXPECT_EQ(h.uart0(), std::string("\x00\x41\x80\xff", 4) + "abc" + "-2147483648" + "7f");
  EXPECT_EQ(h.machine().uart0_garbled(), 0u);
}

TEST_F(Uart0, ReadsALineWithoutItsLineFeed) {
  h.uart0_send("42\r\n");
  // Only the line feed ends the line and is dropped, so the carriage return stays in the text and
  // also counts as a character in the number read below.
  h.call("uart0_gets", {kData});
  EXPECT_EQ(string_at(kData), "42\r");
  h.uart0_send("42\r\n");
  EXPECT_EQ(static_cast<std::int32_t>(h.call("uart0_getint()")), 385);  // 42 * 10 + (13 - 48)
  h.uart0_send("7fFFffff\n");
  EXPECT_EQ(h.call("uart0_gethex()"), 0x7fffffffu);
}

// uart0_getint and uart0_gethex keep at most what their buffers hold and drop
// the rest of a long line, which must not spill into the memory after them.
TEST_F(Uart0, LongLinesDoNotOverrunTheNumberBuffers) {
  struct Case {
    const char* fn;
    const char* buffer;
    std::uint32_t buffer_size;
    const char* line;
    std::uint32_t value;
  };
  // The sizes leave one byte for the terminating NUL: ten decimal characters in 11 bytes, eight
  // hex digits in 9. The expected values are therefore the first ten characters, 1234567890, and
  // the first eight, deadbeef.
  const Case cases[] = {
      {"uart0_getint()", "uart0_getint()::buf", 11, "123456789012345678\n", 1234567890u},
      {"uart0_gethex()", "uart0_gethex()::buf", 9, "DEADbeef0123456789abcdef\n", 0xdeadbeefu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fn);
    const std::uint32_t buf = h.symbol(c.buffer);
    // The expected value and the start of the watched memory both depend on this size, so a buffer
    // resized in the firmware stops the test here.
    ASSERT_EQ(h.machine().image().find(c.buffer)->size, c.buffer_size);
    std::vector<std::uint8_t> after(h.bytes(buf + c.buffer_size, 64), h.bytes(buf + c.buffer_size, 64) + 64);

    // Both lines are sent together, so characters of the long line left unread would show up in
    // the second number.
    h.uart0_send(std::string(c.line) + "5\n");
    EXPECT_EQ(h.call(c.fn), c.value);
    EXPECT_EQ(std::vector<std::uint8_t>(h.bytes(buf + c.buffer_size, 64), h.bytes(buf + c.buffer_size, 64) + 64),
              after)
        << "memory after the buffer changed";
    EXPECT_EQ(h.call(c.fn), 5u) << "the next line starts after the long one's line feed";
  }
}

}  // namespace
