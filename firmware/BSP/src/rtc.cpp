// Real-time clock of the S3C44B0X. RTCCON stays 0 between calls, which keeps
// the clock registers closed to writes; every write to TICNT, RTCALM, RTCRST,
// the alarm or the BCD registers therefore happens with RTCEN set, or it would
// be ignored.
#include "rtc.h"

#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"

constexpr uint8 RTCCON_CLOSED = 0x0;
constexpr uint8 TICNT_OFF = 0x0;
constexpr uint8 RTCALM_OFF = 0x0;   // no compare enabled
constexpr uint8 RTCRST_OFF = 0x0;   // no round reset

// Start date: 1 January of year 13, weekday 4, 00:00:00.
constexpr uint8 START_YEAR = 0x13, START_MON = 0x01, START_MDAY = 0x01, START_WDAY = 0x04;
constexpr uint8 START_HOUR = 0x00, START_MIN = 0x00, START_SEC = 0x00;
constexpr uint8 ALARM_CLEAR = 0x0;

void rtc_init(void)
{
    RTCCON = RTCCON_RTCEN;
    TICNT = TICNT_OFF;
    RTCALM = RTCALM_OFF;
    RTCRST = RTCRST_OFF;
    RTCCON = RTCCON_RTCEN | RTCCON_CLKRST;
    BCDYEAR = START_YEAR;
    BCDMON = START_MON;
    BCDDAY = START_MDAY;
    BCDDATE = START_WDAY;
    BCDHOUR = START_HOUR;
    BCDMIN = START_MIN;
    BCDSEC = START_SEC;
    ALMYEAR = ALARM_CLEAR;
    ALMMON = ALARM_CLEAR;
    ALMDAY = ALARM_CLEAR;
    ALMHOUR = ALARM_CLEAR;
    ALMMIN = ALARM_CLEAR;
    ALMSEC = ALARM_CLEAR;
    RTCCON = RTCCON_CLOSED;
}

void rtc_puttime(rtc_time_t *rtc_time)
{
    RTCCON |= RTCCON_RTCEN | RTCCON_CLKRST;
    BCDYEAR = uint8_to_BCD(rtc_time->year);
    BCDMON = uint8_to_BCD(rtc_time->mon);
    BCDDAY = uint8_to_BCD(rtc_time->mday);
    BCDDATE = uint8_to_BCD(rtc_time->wday);
    BCDHOUR = uint8_to_BCD(rtc_time->hour);
    BCDMIN = uint8_to_BCD(rtc_time->min);
    BCDSEC = uint8_to_BCD(rtc_time->sec);
    RTCCON = RTCCON_CLOSED;
}

static void rtc_read_all(rtc_time_t *rtc_time)
{
    rtc_time->year = BCD_to_uint8(BCDYEAR);
    rtc_time->mon = BCD_to_uint8(BCDMON);
    rtc_time->mday = BCD_to_uint8(BCDDAY);
    rtc_time->wday = BCD_to_uint8(BCDDATE);
    rtc_time->hour = BCD_to_uint8(BCDHOUR);
    rtc_time->min = BCD_to_uint8(BCDMIN);
    rtc_time->sec = BCD_to_uint8(BCDSEC);
}

void rtc_gettime(rtc_time_t *rtc_time)
{
    RTCCON |= RTCCON_RTCEN;
    rtc_read_all(rtc_time);
    // Seconds read last: 0 means the minute (and maybe more) may have rolled
    // over while the other fields were read; a second pass is then consistent.
    if (rtc_time->sec == 0)
        rtc_read_all(rtc_time);
    RTCCON = RTCCON_CLOSED;
}

void rtc_open(void (*isr)(void), uint8 tick_count)
{
    sys_open_isr(pISR_TICK, isr, BIT_TICK, 0);  // the global mask bit as it is
    RTCCON |= RTCCON_RTCEN;
    TICNT = TICNT_ENABLE | (tick_count & TICNT_COUNT);
    RTCCON = RTCCON_CLOSED;
}

void rtc_close(void)
{
    RTCCON |= RTCCON_RTCEN;
    TICNT = TICNT_COUNT;  // tick off, count 127
    RTCCON = RTCCON_CLOSED;
    sys_close_isr(pISR_TICK, isr_TICK_dummy, BIT_TICK);
}

uint8 uint8_to_BCD(uint8 num)
{
    uint8 bcd = 0;
    for (uint32 shift = 0; num != 0; shift += 4) {
        bcd = static_cast<uint8>(bcd | ((num % 10) << shift));
        num /= 10;
    }
    return bcd;
}

uint8 BCD_to_uint8(uint8 num)
{
    return static_cast<uint8>((num >> 4) * 10 + (num & 0xf));
}
