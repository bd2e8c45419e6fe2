// One-digit 7-segment display. The latch lights a segment whose bit is 0.
#include "segs.h"

#include "s3cev40.h"

void unknown_segment(void);  // never defined: naming one fails to compile

// Latch bit of each segment; 'p' is the decimal point.
consteval uint8 segment_bit(char segment)
{
    switch (segment) {
    case 'a': return 7;
    case 'b': return 6;
    case 'c': return 5;
    case 'p': return 4;
    case 'd': return 3;
    case 'e': return 2;
    case 'g': return 1;
    case 'f': return 0;
    default: unknown_segment(); return 0;
    }
}

// Latch value that lights exactly the given segments.
consteval uint8 lit(const char *segments)
{
    uint8 value = SEGS_OFF;
    for (; *segments != '\0'; segments++)
        value = static_cast<uint8>(value & ~(1U << segment_bit(*segments)));
    return value;
}

constexpr uint8 hex2segs[16] = {
    lit("abcdef"), lit("bc"),     lit("abdeg"),  lit("abcdg"),
    lit("bcfg"),   lit("acdfg"),  lit("acdefg"), lit("abc"),
    lit("abcdefg"), lit("abcdfg"), lit("abcefg"), lit("cdefg"),
    lit("adef"),   lit("bcdeg"),  lit("adefg"),  lit("aefg"),
};
static_assert(hex2segs[0x0] == 0x12 && hex2segs[0x1] == 0x9f && hex2segs[0x2] == 0x31 &&
              hex2segs[0x3] == 0x15 && hex2segs[0x4] == 0x9c && hex2segs[0x5] == 0x54 &&
              hex2segs[0x6] == 0x50 && hex2segs[0x7] == 0x1f && hex2segs[0x8] == 0x10 &&
              hex2segs[0x9] == 0x14 && hex2segs[0xa] == 0x18 && hex2segs[0xb] == 0xd0 &&
              hex2segs[0xc] == 0x72 && hex2segs[0xd] == 0x91 && hex2segs[0xe] == 0x70 &&
              hex2segs[0xf] == 0x78);

constexpr uint8 DIGIT_MASK = 0xf;

static uint8 state;

void segs_init(void)
{
    segs_off();
}

void segs_off(void)
{
    state = SEGS_OFF;
    SEGS = state;
}

void segs_putchar(uint8 n)
{
    state = n & DIGIT_MASK;
    SEGS = hex2segs[state];
}

uint8 segs_status(void)
{
    return state;
}
