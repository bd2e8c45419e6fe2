// Resistive touchscreen over the LCD: calibration at start-up, debounced
// position reads in screen pixels, and the EINT2 pen-down interrupt.
#ifndef TS_H
#define TS_H

#include "common_types.h"

#define TS_OK      (1)     // ts_timeout_getpos: a position was read
#define TS_TIMEOUT (0xfe)  // ts_timeout_getpos: no touch in time
#define TS_FAILURE (0xff)  // no operation returns it

// Sets up timers, LCD and ADC, then calibrates with the user; leaves the touchscreen off.
void ts_init(void);
// Wakes the ADC; positions may be read.
void ts_on(void);
// Puts the ADC in standby.
void ts_off(void);
// ON after ts_on, OFF after ts_off.
uint8 ts_status(void);
// 1 while the panel is touched, else 0.
uint8 ts_pressed(void);
// Waits for a whole touch; stores where it began, in pixels.
void ts_getpos(uint16 *x, uint16 *y);
// As ts_getpos, and stores in *ms how long the touch lasted.
void ts_getpostime(uint16 *x, uint16 *y, uint16 *ms);
// As ts_getpos, or TS_TIMEOUT (x, y untouched) if no touch begins within ms (1 to 6553) ms.
uint8 ts_timeout_getpos(uint16 *x, uint16 *y, uint16 ms);
// A position read in steps, for callers that time the settling themselves:
// each step wants TS_SETTLE_MS before the next. ts_measure powers the plates
// of an axis and selects its input; ts_sample is then the mean of five
// conversions of it; ts_standby puts the plates back, so that a touch pulls
// PG2 (EINT2) low again; ts_position turns the raw samples into pixels as
// ts_getpos does.
#define TS_AXIS_X    (0)
#define TS_AXIS_Y    (1)
#define TS_SETTLE_MS (10)
void ts_measure(uint8 axis);
uint16 ts_sample(void);
void ts_standby(void);
void ts_position(uint16 Vx, uint16 Vy, uint16 *x, uint16 *y);
// Installs isr for EINT2 and unmasks it.
void ts_open(void (*isr)(void));
// Masks EINT2 and puts its fatal trap back.
void ts_close(void);

#endif
