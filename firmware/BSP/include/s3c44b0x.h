// S3C44B0X special function registers, little-endian addresses.
// The only place in the firmware that knows an on-chip address.
#ifndef S3C44B0X_H
#define S3C44B0X_H

#include "common_types.h"

// System, cache and bus
#define SYSCFG     (*(volatile uint32 *)0x01c00000)
#define NCACHBE0   (*(volatile uint32 *)0x01c00004)
#define NCACHBE1   (*(volatile uint32 *)0x01c00008)
#define SBUSCON    (*(volatile uint32 *)0x01c40000)

// SYSCFG
constexpr uint32 SYSCFG_STALL = 1U << 0;
constexpr uint32 SYSCFG_CACHE_SHIFT = 1;      // 2 bits: 0 cache off (8 KB SRAM), 1 4 KB cache, 2 8 KB cache
constexpr uint32 SYSCFG_CACHE_OFF = 0U << SYSCFG_CACHE_SHIFT;
constexpr uint32 SYSCFG_WRITE_BUFFER = 1U << 3;
constexpr uint32 SYSCFG_READ_STALL = 1U << 4;
constexpr uint32 SYSCFG_DATA_ABORT = 1U << 5;
// SBUSCON: four 2-bit bus-master priority fields, and the fixed-priority mode.
constexpr uint32 SBUSCON_PRIORITY_SHIFT = 0;
constexpr uint32 SBUSCON_FIXED = 1U << 31;

// Memory controller
#define BWSCON     (*(volatile uint32 *)0x01c80000)
#define BANKCON0   (*(volatile uint32 *)0x01c80004)
#define BANKCON1   (*(volatile uint32 *)0x01c80008)
#define BANKCON2   (*(volatile uint32 *)0x01c8000c)
#define BANKCON3   (*(volatile uint32 *)0x01c80010)
#define BANKCON4   (*(volatile uint32 *)0x01c80014)
#define BANKCON5   (*(volatile uint32 *)0x01c80018)
#define BANKCON6   (*(volatile uint32 *)0x01c8001c)
#define BANKCON7   (*(volatile uint32 *)0x01c80020)
#define REFRESH    (*(volatile uint32 *)0x01c80024)
#define BANKSIZE   (*(volatile uint32 *)0x01c80028)
#define MRSRB6     (*(volatile uint32 *)0x01c8002c)
#define MRSRB7     (*(volatile uint32 *)0x01c80030)

// Interrupt controller
#define INTCON     (*(volatile uint32 *)0x01e00000)
#define INTPND     (*(volatile uint32 *)0x01e00004)
#define INTMOD     (*(volatile uint32 *)0x01e00008)
#define INTMSK     (*(volatile uint32 *)0x01e0000c)
#define I_PSLV     (*(volatile uint32 *)0x01e00010)
#define I_PMST     (*(volatile uint32 *)0x01e00014)
#define I_CSLV     (*(volatile uint32 *)0x01e00018)
#define I_CMST     (*(volatile uint32 *)0x01e0001c)
#define I_ISPR     (*(volatile uint32 *)0x01e00020)
#define I_ISPC     (*(volatile uint32 *)0x01e00024)
#define F_ISPR     (*(volatile uint32 *)0x01e00038)
#define F_ISPC     (*(volatile uint32 *)0x01e0003c)

// INTCON
constexpr uint32 INTCON_FIQ_DISABLE = 1U << 0;
constexpr uint32 INTCON_IRQ_DISABLE = 1U << 1;
constexpr uint32 INTCON_NONVECTORED = 1U << 2;
// INTMOD: 1 per source sent to FIQ, 0 to IRQ.
constexpr uint32 INTMOD_ALL_IRQ = 0x0;
// I_PSLV: four groups of four 2-bit slave priorities; I_PMST: the groups'
// 2-bit master priorities, a fixed (1) or rotating order per group, the mode.
constexpr uint32 I_PSLV_GROUP_SHIFT = 8;      // group n at 8n
constexpr uint32 I_PMST_ORDER_SHIFT = 0;
constexpr uint32 I_PMST_FIXED_SHIFT = 8;      // one bit per group
constexpr uint32 I_PMST_FIXED_ALL = 0xfU << I_PMST_FIXED_SHIFT;
constexpr uint32 I_PMST_MODE = 1U << 12;
// The order 0, 1, 2, 3 of four 2-bit priority fields, highest field first.
constexpr uint32 PRIORITY_ORDER = (0U << 6) | (1U << 4) | (2U << 2) | 3U;

// Clock and power management
#define PLLCON     (*(volatile uint32 *)0x01d80000)
#define CLKCON     (*(volatile uint32 *)0x01d80004)
#define CLKSLOW    (*(volatile uint32 *)0x01d80008)
#define LOCKTIME   (*(volatile uint32 *)0x01d8000c)

// PLLCON: Fpllo = (MDIV + 8) * Fin / ((PDIV + 2) * 2^SDIV).
constexpr uint32 PLLCON_MDIV_SHIFT = 12;
constexpr uint32 PLLCON_PDIV_SHIFT = 4;
constexpr uint32 PLLCON_SDIV_SHIFT = 0;
// CLKCON: power modes, then one clock gate per peripheral.
constexpr uint32 CLKCON_STOP = 1U << 0;
constexpr uint32 CLKCON_SL_IDLE = 1U << 1;
constexpr uint32 CLKCON_IDLE = 1U << 2;
constexpr uint32 CLKCON_PWMTIMER = 1U << 3;
constexpr uint32 CLKCON_ZDMA = 1U << 4;
constexpr uint32 CLKCON_SIO = 1U << 5;
constexpr uint32 CLKCON_LCDC = 1U << 6;
constexpr uint32 CLKCON_BDMA = 1U << 7;
constexpr uint32 CLKCON_UART0 = 1U << 8;
constexpr uint32 CLKCON_UART1 = 1U << 9;
constexpr uint32 CLKCON_GPIO = 1U << 10;
constexpr uint32 CLKCON_RTC = 1U << 11;
constexpr uint32 CLKCON_ADC = 1U << 12;
constexpr uint32 CLKCON_IIC = 1U << 13;
constexpr uint32 CLKCON_IIS = 1U << 14;
// CLKSLOW: the slow-mode divider, slow mode, PLL off.
constexpr uint32 CLKSLOW_VAL_SHIFT = 0;
constexpr uint32 CLKSLOW_SLOW = 1U << 4;
constexpr uint32 CLKSLOW_PLL_OFF = 1U << 5;
// LOCKTIME: 12-bit PLL lock-time count.
constexpr uint32 LOCKTIME_MAX = 0xfff;

// Watchdog timer
#define WTCON      (*(volatile uint32 *)0x01d30000)
#define WTDAT      (*(volatile uint32 *)0x01d30004)
#define WTCNT      (*(volatile uint32 *)0x01d30008)

// WTCON
constexpr uint32 WTCON_RESET = 1U << 0;
constexpr uint32 WTCON_INTERRUPT = 1U << 2;
constexpr uint32 WTCON_ENABLE = 1U << 5;

// I/O ports
#define PCONA      (*(volatile uint32 *)0x01d20000)
#define PDATA      (*(volatile uint32 *)0x01d20004)
#define PCONB      (*(volatile uint32 *)0x01d20008)
#define PDATB      (*(volatile uint32 *)0x01d2000c)
#define PCONC      (*(volatile uint32 *)0x01d20010)
#define PDATC      (*(volatile uint32 *)0x01d20014)
#define PUPC       (*(volatile uint32 *)0x01d20018)
#define PCOND      (*(volatile uint32 *)0x01d2001c)
#define PDATD      (*(volatile uint32 *)0x01d20020)
#define PUPD       (*(volatile uint32 *)0x01d20024)
#define PCONE      (*(volatile uint32 *)0x01d20028)
#define PDATE      (*(volatile uint32 *)0x01d2002c)
#define PUPE       (*(volatile uint32 *)0x01d20030)
#define PCONF      (*(volatile uint32 *)0x01d20034)
#define PDATF      (*(volatile uint32 *)0x01d20038)
#define PUPF       (*(volatile uint32 *)0x01d2003c)
#define PCONG      (*(volatile uint32 *)0x01d20040)
#define PDATG      (*(volatile uint32 *)0x01d20044)
#define PUPG       (*(volatile uint32 *)0x01d20048)
#define SPUCR      (*(volatile uint32 *)0x01d2004c)
#define EXTINT     (*(volatile uint32 *)0x01d20050)
#define EXTINTPND  (*(volatile uint32 *)0x01d20054)

// PCONA and PCONB: one bit per pin, 0 output, 1 the pin's bus function.
constexpr uint32 PCON1_OUTPUT = 0, PCON1_FUNCTION = 1;
// PCONC to PCONG: two bits per pin (PF5..PF8: three, from bit 10).
constexpr uint32 PCON_INPUT = 0, PCON_OUTPUT = 1, PCON_FUNCTION1 = 2, PCON_FUNCTION2 = 3;
constexpr uint32 PCON_FIELD = 3;
constexpr uint32 pcon2(uint32 pin, uint32 function) { return function << (2 * pin); }
constexpr uint32 PCONF_WIDE_PIN = 5, PCONF_WIDE_SHIFT = 10, PCONF_WIDE_BITS = 3;

// A whole PCONx value from the function of each pin, pin 0 first.
template <unsigned N>
constexpr uint32 pcon1_pins(const uint32 (&function)[N])
{
    uint32 v = 0;
    for (unsigned p = 0; p < N; p++) v |= function[p] << p;
    return v;
}
template <unsigned N>
constexpr uint32 pcon2_pins(const uint32 (&function)[N])
{
    uint32 v = 0;
    for (unsigned p = 0; p < N; p++) v |= pcon2(p, function[p]);
    return v;
}
constexpr uint32 pconf_pins(const uint32 (&function)[9])
{
    uint32 v = 0;
    for (uint32 p = 0; p < 9; p++)
        v |= p < PCONF_WIDE_PIN ? pcon2(p, function[p])
                                : function[p] << (PCONF_WIDE_SHIFT + PCONF_WIDE_BITS * (p - PCONF_WIDE_PIN));
    return v;
}
// PDATx and PUPx: one bit per pin (in PUPx, 1 turns the pull-up off).
template <unsigned N>
constexpr uint32 pin_bits(const uint32 (&pins)[N])
{
    uint32 v = 0;
    for (uint32 p : pins) v |= 1U << p;
    return v;
}
// SPUCR
constexpr uint32 SPUCR_PULLUP_D15_0 = 1U << 0;
constexpr uint32 SPUCR_PULLUP_D31_16 = 1U << 1;
constexpr uint32 SPUCR_HIZ_STOP = 1U << 2;
// EXTINT: a 3-bit trigger field per EINTn, at 4n.
constexpr uint32 EXTINT_LOW = 0, EXTINT_HIGH = 1, EXTINT_FALLING = 2, EXTINT_RISING = 4, EXTINT_BOTH = 6;
constexpr uint32 extint(uint32 eint, uint32 trigger) { return trigger << (4 * eint); }
// EXTINTPND: EINT4..EINT7 within the shared EINT4567 source; write 1 to clear.
constexpr uint32 EXTINTPND_EINT4 = 1U << 0;
constexpr uint32 EXTINTPND_EINT5 = 1U << 1;
constexpr uint32 EXTINTPND_EINT6 = 1U << 2;
constexpr uint32 EXTINTPND_EINT7 = 1U << 3;
constexpr uint32 EXTINTPND_ALL = EXTINTPND_EINT4 | EXTINTPND_EINT5 | EXTINTPND_EINT6 | EXTINTPND_EINT7;

// PWM timers
#define TCFG0      (*(volatile uint32 *)0x01d50000)
#define TCFG1      (*(volatile uint32 *)0x01d50004)
#define TCON       (*(volatile uint32 *)0x01d50008)
#define TCNTB0     (*(volatile uint32 *)0x01d5000c)
#define TCMPB0     (*(volatile uint32 *)0x01d50010)
#define TCNTO0     (*(volatile uint32 *)0x01d50014)
#define TCNTB1     (*(volatile uint32 *)0x01d50018)
#define TCMPB1     (*(volatile uint32 *)0x01d5001c)
#define TCNTO1     (*(volatile uint32 *)0x01d50020)
#define TCNTB2     (*(volatile uint32 *)0x01d50024)
#define TCMPB2     (*(volatile uint32 *)0x01d50028)
#define TCNTO2     (*(volatile uint32 *)0x01d5002c)
#define TCNTB3     (*(volatile uint32 *)0x01d50030)
#define TCMPB3     (*(volatile uint32 *)0x01d50034)
#define TCNTO3     (*(volatile uint32 *)0x01d50038)
#define TCNTB4     (*(volatile uint32 *)0x01d5003c)
#define TCMPB4     (*(volatile uint32 *)0x01d50040)
#define TCNTO4     (*(volatile uint32 *)0x01d50044)
#define TCNTB5     (*(volatile uint32 *)0x01d50048)
#define TCNTO5     (*(volatile uint32 *)0x01d5004c)

// Count and compare buffers of timer n (no compare buffer for timer 5).
#define TCNTB(n)   (*(volatile uint32 *)(0x01d5000c + 0xc * (n)))
#define TCMPB(n)   (*(volatile uint32 *)(0x01d50010 + 0xc * (n)))
constexpr uint32 TIMERS = 6;
constexpr uint32 TCNT_MAX = 0xffff;

// TCFG0: 8-bit prescalers; 0 serves timers 0 and 1, 1 timers 2 and 3, 2 timers 4 and 5.
constexpr uint32 PRESCALER_MASK = 0xff;
constexpr uint32 PRESCALER0_SHIFT = 0;
constexpr uint32 PRESCALER1_SHIFT = 8;
constexpr uint32 PRESCALER2_SHIFT = 16;
// TCFG1: 4-bit divider field n for timer n; DMA mode from bit 24.
constexpr uint32 MUX_MASK = 0xf;
constexpr uint32 MUX0_SHIFT = 0;
constexpr uint32 MUX1_SHIFT = 4;
constexpr uint32 MUX2_SHIFT = 8;
constexpr uint32 MUX3_SHIFT = 12;
constexpr uint32 MUX4_SHIFT = 16;
constexpr uint32 MUX5_SHIFT = 20;
constexpr uint32 MUX_DIV2 = 0, MUX_DIV4 = 1, MUX_DIV8 = 2, MUX_DIV16 = 3, MUX_DIV32 = 4;
constexpr uint32 TCFG1_DMA_SHIFT = 24;
// TCON: one field per timer, the same bit order for timers 0 to 4; timer 5
// has no inverter, so its auto-reload is the third bit of its field.
constexpr uint32 TCON_FIELD_MASK = 0xf;
constexpr uint32 TCON_T0_SHIFT = 0;
constexpr uint32 TCON_T1_SHIFT = 8;
constexpr uint32 TCON_T2_SHIFT = 12;
constexpr uint32 TCON_T3_SHIFT = 16;
constexpr uint32 TCON_T4_SHIFT = 20;
constexpr uint32 TCON_T5_SHIFT = 24;
constexpr uint32 TCON_START = 1U << 0;
constexpr uint32 TCON_UPDATE = 1U << 1;
constexpr uint32 TCON_INVERT = 1U << 2;
constexpr uint32 TCON_RELOAD_SHIFT = 3;
constexpr uint32 TCON_RELOAD = 1U << TCON_RELOAD_SHIFT;
constexpr uint32 TCON_T5_RELOAD = 1U << 2;
constexpr uint32 TCON_DEADZONE = 1U << 4;  // timer 0 only
constexpr uint32 TCON_SHIFTS[TIMERS] = {TCON_T0_SHIFT, TCON_T1_SHIFT, TCON_T2_SHIFT,
                                        TCON_T3_SHIFT, TCON_T4_SHIFT, TCON_T5_SHIFT};

// UART0
#define ULCON0     (*(volatile uint32 *)0x01d00000)
#define UCON0      (*(volatile uint32 *)0x01d00004)
#define UFCON0     (*(volatile uint32 *)0x01d00008)
#define UMCON0     (*(volatile uint32 *)0x01d0000c)
#define UTRSTAT0   (*(volatile uint32 *)0x01d00010)
#define UERSTAT0   (*(volatile uint32 *)0x01d00014)
#define UFSTAT0    (*(volatile uint32 *)0x01d00018)
#define UMSTAT0    (*(volatile uint32 *)0x01d0001c)
#define UTXH0      (*(volatile uint8 *)0x01d00020)
#define URXH0      (*(volatile uint8 *)0x01d00024)
#define UBRDIV0    (*(volatile uint32 *)0x01d00028)

// ULCON
constexpr uint32 ULCON_WORD_5 = 0, ULCON_WORD_6 = 1, ULCON_WORD_7 = 2, ULCON_WORD_8 = 3;
constexpr uint32 ULCON_STOP_2 = 1U << 2;  // 0: one stop bit
constexpr uint32 ULCON_PARITY_SHIFT = 3;
constexpr uint32 ULCON_PARITY_NONE = 0U << ULCON_PARITY_SHIFT;
constexpr uint32 ULCON_IRDA = 1U << 6;
// UCON: receive and transmit modes, then options.
constexpr uint32 UCON_RX_SHIFT = 0, UCON_TX_SHIFT = 2;
constexpr uint32 UCON_MODE_OFF = 0, UCON_MODE_INT_POLL = 1;  // interrupt request or polling
constexpr uint32 UCON_BREAK = 1U << 4;
constexpr uint32 UCON_LOOPBACK = 1U << 5;
constexpr uint32 UCON_RX_ERROR_INT = 1U << 6;
constexpr uint32 UCON_RX_TIMEOUT = 1U << 7;
constexpr uint32 UCON_RX_LEVEL = 1U << 8;  // 0: pulse
constexpr uint32 UCON_TX_LEVEL = 1U << 9;
// UFCON
constexpr uint32 UFCON_FIFO = 1U << 0;
constexpr uint32 UFCON_RX_RESET = 1U << 1;
constexpr uint32 UFCON_TX_RESET = 1U << 2;
constexpr uint32 UFCON_RX_TRIGGER_SHIFT = 4;
constexpr uint32 UFCON_TX_TRIGGER_SHIFT = 6;
// UMCON
constexpr uint32 UMCON_RTS = 1U << 0;
constexpr uint32 UMCON_AFC = 1U << 4;
// UTRSTAT
constexpr uint32 UTRSTAT_RX_READY = 1U << 0;
constexpr uint32 UTRSTAT_TX_EMPTY = 1U << 1;  // the holding register
constexpr uint32 UTRSTAT_TX_IDLE = 1U << 2;   // and the shift register
// UFSTAT
constexpr uint32 UFSTAT_RX_COUNT = 0xfU << 0;
constexpr uint32 UFSTAT_TX_COUNT = 0xfU << 4;
constexpr uint32 UFSTAT_RX_FULL = 1U << 8;
constexpr uint32 UFSTAT_TX_FULL = 1U << 9;
// Bit rate = MCLK / (16 * (UBRDIV + 1)): the divisor nearest to a rate.
constexpr uint32 ubrdiv(uint32 mclk, uint32 baud) { return (mclk + 8 * baud) / (16 * baud) - 1; }

// UART1
#define ULCON1     (*(volatile uint32 *)0x01d04000)
#define UCON1      (*(volatile uint32 *)0x01d04004)
#define UFCON1     (*(volatile uint32 *)0x01d04008)
#define UMCON1     (*(volatile uint32 *)0x01d0400c)
#define UTRSTAT1   (*(volatile uint32 *)0x01d04010)
#define UERSTAT1   (*(volatile uint32 *)0x01d04014)
#define UFSTAT1    (*(volatile uint32 *)0x01d04018)
#define UMSTAT1    (*(volatile uint32 *)0x01d0401c)
#define UTXH1      (*(volatile uint8 *)0x01d04020)
#define URXH1      (*(volatile uint8 *)0x01d04024)
#define UBRDIV1    (*(volatile uint32 *)0x01d04028)

// SIO
#define SIOCON     (*(volatile uint32 *)0x01d14000)
#define SIODAT     (*(volatile uint32 *)0x01d14004)
#define SBRDR      (*(volatile uint32 *)0x01d14008)
#define IVTCNT     (*(volatile uint32 *)0x01d1400c)
#define DCNTZ      (*(volatile uint32 *)0x01d14010)

// IIC
#define IICCON     (*(volatile uint32 *)0x01d60000)
#define IICSTAT    (*(volatile uint32 *)0x01d60004)
#define IICADD     (*(volatile uint32 *)0x01d60008)
#define IICDS      (*(volatile uint32 *)0x01d6000c)

// RTC (byte registers at word spacing)
#define RTCCON     (*(volatile uint8 *)0x01d70040)
#define RTCALM     (*(volatile uint8 *)0x01d70050)
#define ALMSEC     (*(volatile uint8 *)0x01d70054)
#define ALMMIN     (*(volatile uint8 *)0x01d70058)
#define ALMHOUR    (*(volatile uint8 *)0x01d7005c)
#define ALMDAY     (*(volatile uint8 *)0x01d70060)
#define ALMMON     (*(volatile uint8 *)0x01d70064)
#define ALMYEAR    (*(volatile uint8 *)0x01d70068)
#define RTCRST     (*(volatile uint8 *)0x01d7006c)
#define BCDSEC     (*(volatile uint8 *)0x01d70070)
#define BCDMIN     (*(volatile uint8 *)0x01d70074)
#define BCDHOUR    (*(volatile uint8 *)0x01d70078)
#define BCDDAY     (*(volatile uint8 *)0x01d7007c)
#define BCDDATE    (*(volatile uint8 *)0x01d70080)
#define BCDMON     (*(volatile uint8 *)0x01d70084)
#define BCDYEAR    (*(volatile uint8 *)0x01d70088)
#define TICNT      (*(volatile uint8 *)0x01d7008c)

// RTCCON
constexpr uint8 RTCCON_RTCEN = 1U << 0;   // CPU access to the clock registers
constexpr uint8 RTCCON_CLKSEL = 1U << 1;
constexpr uint8 RTCCON_CNTSEL = 1U << 2;
constexpr uint8 RTCCON_CLKRST = 1U << 3;  // restart the sub-second divider
// RTCALM: compare enables of sec, min, hour, day, month, year, then all.
constexpr uint8 RTCALM_GLOBAL = 1U << 6;
// RTCRST: round boundary and its enable.
constexpr uint8 RTCRST_ENABLE = 1U << 3;
// TICNT: tick every (count + 1) / 128 s, and its interrupt.
constexpr uint8 TICNT_COUNT = 0x7f;
constexpr uint8 TICNT_ENABLE = 1U << 7;

// ADC
#define ADCCON     (*(volatile uint32 *)0x01d40000)
#define ADCPSR     (*(volatile uint32 *)0x01d40004)
#define ADCDAT     (*(volatile uint32 *)0x01d40008)

// ADCCON
constexpr uint32 ADCCON_START = 1U << 0;       // reads 1 until the conversion has begun
constexpr uint32 ADCCON_READ_START = 1U << 1;  // each read of ADCDAT starts the next
constexpr uint32 ADCCON_MUX_SHIFT = 2;         // 3 bits: AIN0..AIN7
constexpr uint32 ADCCON_STANDBY = 1U << 5;
constexpr uint32 ADCCON_END = 1U << 6;         // read-only; cleared by each start
// ADCDAT
constexpr uint32 ADCDAT_MASK = 0x3ff;

// LCD controller
#define LCDCON1    (*(volatile uint32 *)0x01f00000)
#define LCDCON2    (*(volatile uint32 *)0x01f00004)
#define LCDSADDR1  (*(volatile uint32 *)0x01f00008)
#define LCDSADDR2  (*(volatile uint32 *)0x01f0000c)
#define LCDSADDR3  (*(volatile uint32 *)0x01f00010)
#define REDLUT     (*(volatile uint32 *)0x01f00014)
#define GREENLUT   (*(volatile uint32 *)0x01f00018)
#define BLUELUT    (*(volatile uint32 *)0x01f0001c)
#define DP1_2      (*(volatile uint32 *)0x01f00020)
#define DP4_7      (*(volatile uint32 *)0x01f00024)
#define DP3_5      (*(volatile uint32 *)0x01f00028)
#define DP2_3      (*(volatile uint32 *)0x01f0002c)
#define DP5_7      (*(volatile uint32 *)0x01f00030)
#define DP3_4      (*(volatile uint32 *)0x01f00034)
#define DP4_5      (*(volatile uint32 *)0x01f00038)
#define DP6_7      (*(volatile uint32 *)0x01f0003c)
#define LCDCON3    (*(volatile uint32 *)0x01f00040)
#define DITHMODE   (*(volatile uint32 *)0x01f00044)

// LCDCON1
constexpr uint32 LCDCON1_ENVID = 1U << 0;
constexpr uint32 LCDCON1_DISMODE_SHIFT = 5;  // 0 4-bit dual, 1 4-bit single, 2 8-bit single scan
constexpr uint32 LCDCON1_DISMODE_4BIT_SINGLE = 1U << LCDCON1_DISMODE_SHIFT;
constexpr uint32 LCDCON1_WDLY_SHIFT = 8;
constexpr uint32 LCDCON1_WLH_SHIFT = 10;
constexpr uint32 LCDCON1_CLKVAL_SHIFT = 12;  // VCLK = MCLK / (2 * CLKVAL)
constexpr uint32 LCDCON1_CONTROL = 0xff;     // what the driver sets; LINECNT above
// LCDCON2
constexpr uint32 LCDCON2_LINEVAL_SHIFT = 0;
constexpr uint32 LCDCON2_HOZVAL_SHIFT = 10;
constexpr uint32 LCDCON2_LINEBLANK_SHIFT = 21;
// LCDSADDR1: start address bits 27..1, and the pixel format.
constexpr uint32 LCDSADDR1_MODESEL_SHIFT = 27;
constexpr uint32 LCDSADDR1_16GREY = 2U << LCDSADDR1_MODESEL_SHIFT;
// LCDSADDR2: end address bits 21..1 (within the start's 4 MB bank), byte swap.
constexpr uint32 LCDSADDR2_BANK_OFFSET = 0x3fffff;
constexpr uint32 LCDSADDR2_BSWP = 1U << 29;
// LCDSADDR3: half-words shown, then skipped, per line.
constexpr uint32 LCDSADDR3_PAGEWIDTH_SHIFT = 0;
constexpr uint32 LCDSADDR3_OFFSIZE_SHIFT = 9;
// LCDCON3
constexpr uint32 LCDCON3_SELF_REFRESH = 1U << 0;

// IIS
#define IISCON     (*(volatile uint32 *)0x01d18000)
#define IISMOD     (*(volatile uint32 *)0x01d18004)
#define IISPSR     (*(volatile uint32 *)0x01d18008)
#define IISFCON    (*(volatile uint32 *)0x01d1800c)
#define IISFIF     (*(volatile uint16 *)0x01d18010)

// IISCON
constexpr uint32 IISCON_START = 1U << 0;      // interface enable
constexpr uint32 IISCON_PRESCALER = 1U << 1;  // prescaler enable
constexpr uint32 IISCON_RX_IDLE = 1U << 2;
constexpr uint32 IISCON_TX_IDLE = 1U << 3;
constexpr uint32 IISCON_RX_DMA = 1U << 4;     // receive DMA request enable
constexpr uint32 IISCON_TX_DMA = 1U << 5;     // transmit DMA request enable
// IISMOD
constexpr uint32 IISMOD_SCLK_16FS = 0U << 0, IISMOD_SCLK_32FS = 1U << 0;
constexpr uint32 IISMOD_MCLK_384FS = 1U << 2;  // 0: 256 fs
constexpr uint32 IISMOD_16BIT = 1U << 3;
constexpr uint32 IISMOD_MSB_JUSTIFIED = 1U << 4;
constexpr uint32 IISMOD_LR_POLARITY = 1U << 5;
constexpr uint32 IISMOD_DIR_SHIFT = 6;
constexpr uint32 IISMOD_DIR_MASK = 3U << IISMOD_DIR_SHIFT;
constexpr uint32 IISMOD_RX = 1U << IISMOD_DIR_SHIFT;
constexpr uint32 IISMOD_TX = 2U << IISMOD_DIR_SHIFT;
constexpr uint32 IISMOD_SLAVE = 1U << 8;
// IISPSR: two 4-bit prescalers, each dividing MCLK by its value + 1.
constexpr uint32 IISPSR_A_SHIFT = 0, IISPSR_B_SHIFT = 4;
// IISFCON
constexpr uint32 IISFCON_RX_COUNT = 0xfU << 0;
constexpr uint32 IISFCON_TX_COUNT = 0xfU << 4;
constexpr uint32 IISFCON_RX_FIFO = 1U << 8;
constexpr uint32 IISFCON_TX_FIFO = 1U << 9;
constexpr uint32 IISFCON_RX_DMA = 1U << 10;
constexpr uint32 IISFCON_TX_DMA = 1U << 11;

// Bridge DMA 0
#define BDCON0     (*(volatile uint32 *)0x01f80000)
#define BDISRC0    (*(volatile uint32 *)0x01f80004)
#define BDIDES0    (*(volatile uint32 *)0x01f80008)
#define BDICNT0    (*(volatile uint32 *)0x01f8000c)
#define BDCSRC0    (*(volatile uint32 *)0x01f80010)
#define BDCDES0    (*(volatile uint32 *)0x01f80014)
#define BDCCNT0    (*(volatile uint32 *)0x01f80018)

// Bridge DMA 1
#define BDCON1     (*(volatile uint32 *)0x01f80020)
#define BDISRC1    (*(volatile uint32 *)0x01f80024)
#define BDIDES1    (*(volatile uint32 *)0x01f80028)
#define BDICNT1    (*(volatile uint32 *)0x01f8002c)
#define BDCSRC1    (*(volatile uint32 *)0x01f80030)
#define BDCDES1    (*(volatile uint32 *)0x01f80034)
#define BDCCNT1    (*(volatile uint32 *)0x01f80038)

// BDISRC / BDIDES: address, its step, and the unit size (source) or the
// direction (destination).
constexpr uint32 BD_ADDRESS = 0x0fffffff;
constexpr uint32 BD_STEP_SHIFT = 28;
constexpr uint32 BD_INCREMENT = 1U << BD_STEP_SHIFT;
constexpr uint32 BD_DECREMENT = 2U << BD_STEP_SHIFT;
constexpr uint32 BD_FIXED = 3U << BD_STEP_SHIFT;
constexpr uint32 BDISRC_SIZE_SHIFT = 30;
constexpr uint32 BDISRC_BYTE = 0U << BDISRC_SIZE_SHIFT;
constexpr uint32 BDISRC_HALFWORD = 1U << BDISRC_SIZE_SHIFT;
constexpr uint32 BDISRC_WORD = 2U << BDISRC_SIZE_SHIFT;
constexpr uint32 BDIDES_DIR_SHIFT = 30;
constexpr uint32 BDIDES_MEM_TO_IO = 1U << BDIDES_DIR_SHIFT;
constexpr uint32 BDIDES_IO_TO_MEM = 2U << BDIDES_DIR_SHIFT;
constexpr uint32 BDIDES_IO_TO_IO = 3U << BDIDES_DIR_SHIFT;
// BDICNT
constexpr uint32 BDICNT_COUNT = 0xfffffU;     // bytes
constexpr uint32 BDICNT_ENABLE = 1U << 20;
constexpr uint32 BDICNT_RELOAD = 1U << 21;
constexpr uint32 BDICNT_INTS_SHIFT = 22;
constexpr uint32 BDICNT_INT_EVERY_UNIT = 2U << BDICNT_INTS_SHIFT;
constexpr uint32 BDICNT_INT_TC = 3U << BDICNT_INTS_SHIFT;  // at terminal count
constexpr uint32 BDICNT_BIT26 = 1U << 26;     // in the unnamed field 29..24
constexpr uint32 BDICNT_QSC_SHIFT = 30;
constexpr uint32 BDICNT_QSC_IIS = 1U << BDICNT_QSC_SHIFT;    // BDMA0's request sources
constexpr uint32 BDICNT_QSC_UART0 = 2U << BDICNT_QSC_SHIFT;
// BDCON
constexpr uint32 BDCON_CANCEL = 3U << 0;

// Zero-wait DMA 0
#define ZDCON0     (*(volatile uint32 *)0x01e80000)
#define ZDISRC0    (*(volatile uint32 *)0x01e80004)
#define ZDIDES0    (*(volatile uint32 *)0x01e80008)
#define ZDICNT0    (*(volatile uint32 *)0x01e8000c)
#define ZDCSRC0    (*(volatile uint32 *)0x01e80010)
#define ZDCDES0    (*(volatile uint32 *)0x01e80014)
#define ZDCCNT0    (*(volatile uint32 *)0x01e80018)

// Zero-wait DMA 1
#define ZDCON1     (*(volatile uint32 *)0x01e80020)
#define ZDISRC1    (*(volatile uint32 *)0x01e80024)
#define ZDIDES1    (*(volatile uint32 *)0x01e80028)
#define ZDICNT1    (*(volatile uint32 *)0x01e8002c)
#define ZDCSRC1    (*(volatile uint32 *)0x01e80030)
#define ZDCDES1    (*(volatile uint32 *)0x01e80034)
#define ZDCCNT1    (*(volatile uint32 *)0x01e80038)

// Interrupt sources: bits of INTPND, INTMOD, INTMSK, I_ISPR/I_ISPC, F_ISPR/F_ISPC.
// BIT_GLOBAL exists in INTMSK only.
#define BIT_ADC       (1U << 0)
#define BIT_RTC       (1U << 1)
#define BIT_UTXD1     (1U << 2)
#define BIT_UTXD0     (1U << 3)
#define BIT_SIO       (1U << 4)
#define BIT_IIC       (1U << 5)
#define BIT_URXD1     (1U << 6)
#define BIT_URXD0     (1U << 7)
#define BIT_TIMER5    (1U << 8)
#define BIT_TIMER4    (1U << 9)
#define BIT_TIMER3    (1U << 10)
#define BIT_TIMER2    (1U << 11)
#define BIT_TIMER1    (1U << 12)
#define BIT_TIMER0    (1U << 13)
#define BIT_UERR01    (1U << 14)
#define BIT_WDT       (1U << 15)
#define BIT_BDMA1     (1U << 16)
#define BIT_BDMA0     (1U << 17)
#define BIT_ZDMA1     (1U << 18)
#define BIT_ZDMA0     (1U << 19)
#define BIT_TICK      (1U << 20)
#define BIT_EINT4567  (1U << 21)
#define BIT_EINT3     (1U << 22)
#define BIT_EINT2     (1U << 23)
#define BIT_EINT1     (1U << 24)
#define BIT_EINT0     (1U << 25)
#define BIT_GLOBAL    (1U << 26)

#endif
