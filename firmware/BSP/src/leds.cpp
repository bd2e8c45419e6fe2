// LEDs: every change is a read-modify-write of the whole PDATB, so the L3 and
// memory-control pins of port B keep their levels.
#include "leds.h"

#include "s3c44b0x.h"

constexpr uint32 LED_PINS = (LEFT_LED | RIGHT_LED) << LED_PDATB_SHIFT;
constexpr uint32 STATUS_SHIFT_BASE = 8;  // led_status shifts by led + 8: 9 or 10
static_assert(LED_PINS == 0x600);

// Bit 9 set while the left LED is lit, bit 10 while the right one is.
static uint32 state;

static void refresh_state(void)
{
    state = ~PDATB & LED_PINS;
}

void leds_init(void)
{
    PCONB &= ~LED_PINS;
    refresh_state();
}

void led_on(uint8 led)
{
    PDATB = PDATB & ~(static_cast<uint32>(led) << LED_PDATB_SHIFT);
    refresh_state();
}

void led_off(uint8 led)
{
    PDATB = PDATB | (static_cast<uint32>(led) << LED_PDATB_SHIFT);
    refresh_state();
}

void led_toggle(uint8 led)
{
    PDATB = PDATB ^ (static_cast<uint32>(led) << LED_PDATB_SHIFT);
    refresh_state();
}

uint8 led_status(uint8 led)
{
    return static_cast<uint8>(((static_cast<uint32>(led) << LED_PDATB_SHIFT) & state) >> (led + STATUS_SHIFT_BASE));
}
