// The debounced read of the input drivers (keypad, push buttons and
// touchscreen): wait for a press, let the contacts settle, scan, wait for the
// release, let that settle. `pressed` tells whether the input is down;
// `scan` takes the reading, once, after the settling.
#ifndef DEBOUNCE_H
#define DEBOUNCE_H

#include "common_types.h"
#include "timers.h"

// The read once a press has been seen. With held_ms, also the time from the
// press to the release, by timer 3.
template <uint8 (*pressed)(void), typename Scan>
inline void debounced_rest(Scan scan, uint16 down_ms, uint16 up_ms, uint16 *held_ms)
{
    if (held_ms)
        timer3_start();
    sw_delay_ms(down_ms);
    scan();
    while (pressed()) {
    }
    if (held_ms)
        *held_ms = static_cast<uint16>(timer3_stop() / TIMER3_STEPS_PER_MS);
    sw_delay_ms(up_ms);
}

// Waits without limit for the press, then reads it.
template <uint8 (*pressed)(void), typename Scan>
inline void debounced_read(Scan scan, uint16 down_ms, uint16 up_ms, uint16 *held_ms = nullptr)
{
    while (!pressed()) {
    }
    debounced_rest<pressed>(scan, down_ms, up_ms, held_ms);
}

// FALSE, without scanning, if no press comes within ms milliseconds. The
// time-out is ms x 10 steps of timer 3 as 16 bits: ms above 6553 wraps, and
// 0 gives up at once.
template <uint8 (*pressed)(void), typename Scan>
inline boolean debounced_timeout_read(Scan scan, uint16 down_ms, uint16 up_ms, uint16 ms)
{
    timer3_start_timeout(static_cast<uint16>(ms * TIMER3_STEPS_PER_MS));
    while (!pressed())
        if (timer3_timeout())
            return FALSE;
    debounced_rest<pressed>(scan, down_ms, up_ms, nullptr);
    return TRUE;
}

// The reads of a driver whose scan gives a code: until pressed, timed, or
// `timeout` if no press comes within ms.
template <uint8 (*pressed)(void), uint8 (*scan)(void)>
inline uint8 debounced_getchar(uint16 down_ms, uint16 up_ms, uint16 *held_ms = nullptr)
{
    uint8 code;
    debounced_read<pressed>([&] { code = scan(); }, down_ms, up_ms, held_ms);
    return code;
}
template <uint8 (*pressed)(void), uint8 (*scan)(void)>
inline uint8 debounced_timeout_getchar(uint16 down_ms, uint16 up_ms, uint16 ms, uint8 timeout)
{
    uint8 code;
    if (!debounced_timeout_read<pressed>([&] { code = scan(); }, down_ms, up_ms, ms))
        return timeout;
    return code;
}

#endif
