// Push buttons, read straight from PDATG.
#include "pbs.h"

#include "debounce.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"
#include "timers.h"


void pbs_init(void)
{
    timers_init();
}

uint8 pb_scan(void)
{
    // A pressed button reads 0. Left is tested first, so with both held the result is PB_LEFT and
    // the right one goes unreported.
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

uint8 pb_getchar(void)
{
    return debounced_getchar<pb_pressed, pb_scan>(PB_KEYDOWN_DELAY, PB_KEYUP_DELAY);
}

uint8 pb_getchartime(uint16 *ms)
{
    return debounced_getchar<pb_pressed, pb_scan>(PB_KEYDOWN_DELAY, PB_KEYUP_DELAY, ms);
}

uint8 pb_timeout_getchar(uint16 ms)
{
    return debounced_timeout_getchar<pb_pressed, pb_scan>(PB_KEYDOWN_DELAY, PB_KEYUP_DELAY, ms, PB_TIMEOUT);
}

void pbs_open(void (*isr)(void))
{
    // The shared source stays requested while any of its own flags is set.
    EXTINTPND = EXTINTPND_ALL;
    // Runs after the flags are cleared, since this call acknowledges BIT_PB and then unmasks it.
    sys_open_isr(pISR_PB, isr, BIT_PB);
}

void pbs_close(void)
{
    // Masks the source before the fatal trap returns to the vector, so a later press cannot hang
    // the board.
    sys_close_isr(pISR_PB, isr_PB_dummy, BIT_PB);
}
