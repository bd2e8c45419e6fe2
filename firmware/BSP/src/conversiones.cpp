// Integer to text conversions for the UART and the LCD.
#include "conversiones.h"

// Digits come out least significant first, so both formatters fill a static buffer from its end
// and return a pointer to the first character, usually past the buffer's start. The next call of
// the same function overwrites that text. The parsers accumulate in uint32, where overflow wraps,
// and expect valid digits only; an empty string gives 0.
constexpr uint32 INT32_TEXT_SIZE = 12;  // sign, 10 digits, NUL
constexpr uint32 HEX_TEXT_SIZE = 9;     // 8 digits, NUL

char *int32toString(int32 i)
{
    static char buf[INT32_TEXT_SIZE];
    char *p = buf + INT32_TEXT_SIZE - 1;
    const boolean negative = i < 0;
    // Unsigned magnitude, so that -2147483648 has one too.
    uint32 magnitude = negative ? 0U - static_cast<uint32>(i) : static_cast<uint32>(i);

    *p = '\0';
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative)
        *--p = '-';
    return p;
}

int32 stringtoInt32(const char *num)
{
    uint32 sign = 1;
    uint32 result = 0;

    if (*num == '-') {
        // Multiplying by unsigned minus one negates modulo 2^32, so "-2147483648" parses exactly.
        sign = static_cast<uint32>(-1);
        num++;
    }
    for (; *num != '\0'; num++)
        result = result * 10 + (static_cast<uint8>(*num) - static_cast<uint32>('0'));
    return static_cast<int32>(sign * result);
}

char *hextoString(int32 i)
{
    static char buf[HEX_TEXT_SIZE];
    char *p = buf + HEX_TEXT_SIZE - 1;
    uint32 value = static_cast<uint32>(i);

    *p = '\0';
    do {
        const uint32 digit = value & 0xf;
        *--p = static_cast<char>(digit < 10 ? '0' + digit : 'a' + (digit - 10));
        value >>= 4;
    } while (value != 0);
    return p;
}

int32 stringtoHex(const char *num)
{
    uint32 result = 0;

    for (; *num != '\0'; num++) {
        uint32 c = static_cast<uint8>(*num);
        // 'f' (0x66) becomes 0x46, then 0x3f, and subtracting '0' leaves 15.
        if (c > 'F')
            c -= 0x20;  // lower case to upper case
        if (c > '9')
            c -= 7;     // 'A'..'F' right after '9'
        result = (result << 4) + (c - '0');
    }
    return static_cast<int32>(result);
}
