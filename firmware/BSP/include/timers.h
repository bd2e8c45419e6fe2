// Calibrated busy-wait delays, timer 3 delays, stopwatch and time-out, and a
// periodic or one-shot interrupt on timer 0 or timer 4. All rates assume MCLK = 64 MHz.
#ifndef TIMERS_H
#define TIMERS_H

#include "common_types.h"

#define TIMER_ONE_SHOT (0)
#define TIMER_INTERVAL (1)

// The stopwatch and time-out of timer 3 count steps of 0.1 ms.
constexpr uint16 TIMER3_STEPS_PER_MS = 10;

// Stops and clears every timer, then calibrates the busy-wait loop.
void timers_init(void);
// Measures the busy-wait loop against timer 3.
void sw_delay_init(void);
// Busy-waits n milliseconds (needs timers_init).
void sw_delay_ms(uint16 n);
// Busy-waits n seconds (needs timers_init).
void sw_delay_s(uint16 n);
// Waits n times 1 ms measured by timer 3.
void timer3_delay_ms(uint16 n);
// Waits n times 1 s measured by timer 3.
void timer3_delay_s(uint16 n);
// Starts timer 3 as a stopwatch counting 0.1 ms steps.
void timer3_start(void);
// Stops the stopwatch; elapsed time in 0.1 ms, saturating at 65535.
uint16 timer3_stop(void);
// Starts timer 3 to run out after n x 0.1 ms; n = 0 is already run out.
void timer3_start_timeout(uint16 n);
// 1 once the time-out has run out, else 0.
uint16 timer3_timeout(void);
// Calls isr (an IRQ handler acknowledging BIT_TIMER0) tps times a second;
// tps = 0 leaves timer 0 closed.
void timer0_open_tick(void (*isr)(void), uint16 tps);
// Calls isr after ms milliseconds, once (TIMER_ONE_SHOT) or every ms
// (TIMER_INTERVAL); ms above 6553 is taken as 6553.
void timer0_open_ms(void (*isr)(void), uint16 ms, uint8 mode);
// Stops timer 0, masks its interrupt, puts its fatal trap back.
void timer0_close(void);
// The same on timer 4, whose prescaler no other timer in use shares; ms
// above 3276 is taken as 3276.
void timer4_open_ms(void (*isr)(void), uint16 ms, uint8 mode);
void timer4_close(void);

#endif
