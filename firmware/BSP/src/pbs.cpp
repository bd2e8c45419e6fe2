// Push buttons, read straight from PDATG.
#include "pbs.h"

#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"
#include "timers.h"

constexpr uint16 TIMER3_STEPS_PER_MS = 10;  // timer 3 counts 0.1 ms

void pbs_init(void)
{
    timers_init();
}

uint8 pb_scan(void)
{
    if (!(PDATG & PB_LEFT))
        return PB_LEFT;
    if (!(PDATG & PB_RIGHT))
        return PB_RIGHT;
    return PB_FAILURE;
}

uint8 pb_pressed(void)
{
    return (PDATG & (PB_LEFT | PB_RIGHT)) != (PB_LEFT | PB_RIGHT) ? PB_DOWN : PB_UP;
}

// Steps 2 to 6 of a read, once a press has been seen.
static uint8 read_pressed_button(void)
{
    sw_delay_ms(PB_KEYDOWN_DELAY);
    uint8 pb = pb_scan();
    while (pb_pressed() == PB_DOWN) {
    }
    sw_delay_ms(PB_KEYUP_DELAY);
    return pb;
}

uint8 pb_getchar(void)
{
    while (pb_pressed() == PB_UP) {
    }
    return read_pressed_button();
}

uint8 pb_getchartime(uint16 *ms)
{
    while (pb_pressed() == PB_UP) {
    }
    timer3_start();
    sw_delay_ms(PB_KEYDOWN_DELAY);
    uint8 pb = pb_scan();
    while (pb_pressed() == PB_DOWN) {
    }
    *ms = static_cast<uint16>(timer3_stop() / TIMER3_STEPS_PER_MS);
    sw_delay_ms(PB_KEYUP_DELAY);
    return pb;
}

uint8 pb_timeout_getchar(uint16 ms)
{
    // 16-bit product, as timer 3 counts: ms above 6553 wraps. 0 times out at once.
    timer3_start_timeout(static_cast<uint16>(ms * TIMER3_STEPS_PER_MS));
    while (pb_pressed() == PB_UP)
        if (timer3_timeout())
            return PB_TIMEOUT;
    return read_pressed_button();
}

void pbs_open(void (*isr)(void))
{
    // The shared source stays requested while any of its own flags is set.
    EXTINTPND = EXTINTPND_ALL;
    sys_open_isr(pISR_PB, isr, BIT_PB);
}

void pbs_close(void)
{
    sys_close_isr(pISR_PB, isr_PB_dummy, BIT_PB);
}
