// L3 bus on port pins. The byte routine writes PDATB and PDATA as whole
// words, so it records the LEDs (also on port B) first and puts them back.
#include "l3.h"

#include "leds.h"
#include "s3c44b0x.h"
#include "s3cev40.h"

// The bus's lines on the board.
constexpr uint32 L3_MODE = 1U << L3_MODE_SHIFT;
constexpr uint32 L3_CLOCK = 1U << L3_CLOCK_SHIFT;

// PDATB bits of the LEDs.
constexpr uint32 LEFT_LED_BIT = LEFT_LED << LED_PDATB_SHIFT;
constexpr uint32 RIGHT_LED_BIT = RIGHT_LED << LED_PDATB_SHIFT;
static_assert(LEFT_LED_BIT == 0x200 && RIGHT_LED_BIT == 0x400);

constexpr uint32 BITS_PER_BYTE = 8;
constexpr int8 SHORT_DELAY_PASSES = 4;

// Four passes of an empty loop between clock edges; the volatile counter
// keeps the optimiser from removing them.
static inline void SHORT_DELAY(void)
{
    volatile int8 i = 0;
    while (i < SHORT_DELAY_PASSES)
        i = static_cast<int8>(i + 1);
}

void L3_init(void)
{
    PDATB |= L3_MODE | L3_CLOCK;
}

void L3_putByte(uint8 byte, uint8 mode)
{
    // Level each LED pin must get back to keep its LED as it is (high = dark).
    const uint32 rled = led_status(RIGHT_LED) == 0 ? RIGHT_LED_BIT : 0;
    const uint32 lled = led_status(LEFT_LED) == 0 ? LEFT_LED_BIT : 0;
    const uint32 mode_bit = static_cast<uint32>(mode) << L3_MODE_SHIFT;

    PDATB = mode_bit | L3_CLOCK;
    SHORT_DELAY();
    for (uint32 i = 0; i < BITS_PER_BYTE; i++) {
        PDATB = mode_bit;
        PDATA = ((static_cast<uint32>(byte) >> i) & 1U) << L3_DATA_SHIFT;
        SHORT_DELAY();
        PDATB = mode_bit | L3_CLOCK;
        SHORT_DELAY();
    }
    PDATB = rled | lled | L3_MODE | L3_CLOCK;
}
