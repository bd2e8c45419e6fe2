// Real-time clock: date and time as plain numbers, BCD in the registers.
#ifndef RTC_H
#define RTC_H

#include "common_types.h"

typedef struct {
    uint8 sec;   // 0..59
    uint8 min;   // 0..59
    uint8 hour;  // 0..23
    uint8 mday;  // day of the month, 1..31
    uint8 wday;  // day of the week, 1..7
    uint8 mon;   // 1..12
    uint8 year;  // 0..99 within the century
} rtc_time_t;

// Disables tick and alarm, sets 1 January of year 13, weekday 4, 00:00:00.
void rtc_init(void);
// Writes all seven fields; the new second starts whole.
void rtc_puttime(rtc_time_t *rtc_time);
// Reads all seven fields, never a mix of two consecutive seconds.
void rtc_gettime(rtc_time_t *rtc_time);
// Installs isr (an IRQ handler acknowledging BIT_TICK) for the tick, every
// (tick_count + 1) / 128 s.
void rtc_open(void (*isr)(void), uint8 tick_count);
// Stops the tick, masks it, puts isr_TICK_dummy back.
void rtc_close(void);
// 0..99 to two BCD digits (larger values keep their last two digits).
uint8 uint8_to_BCD(uint8 num);
// Two BCD digits to a number; nibbles are not validated.
uint8 BCD_to_uint8(uint8 num);

#endif
