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

// Clock and power management
#define PLLCON     (*(volatile uint32 *)0x01d80000)
#define CLKCON     (*(volatile uint32 *)0x01d80004)
#define CLKSLOW    (*(volatile uint32 *)0x01d80008)
#define LOCKTIME   (*(volatile uint32 *)0x01d8000c)

// Watchdog timer
#define WTCON      (*(volatile uint32 *)0x01d30000)
#define WTDAT      (*(volatile uint32 *)0x01d30004)
#define WTCNT      (*(volatile uint32 *)0x01d30008)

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

// TCFG0: 8-bit prescalers; 0 serves timers 0 and 1, 1 timers 2 and 3.
constexpr uint32 PRESCALER_MASK = 0xff;
constexpr uint32 PRESCALER0_SHIFT = 0;
constexpr uint32 PRESCALER1_SHIFT = 8;
// TCFG1: 4-bit divider field n for timer n.
constexpr uint32 MUX_MASK = 0xf;
constexpr uint32 MUX0_SHIFT = 0;
constexpr uint32 MUX2_SHIFT = 8;
constexpr uint32 MUX3_SHIFT = 12;
constexpr uint32 MUX_DIV2 = 0, MUX_DIV4 = 1, MUX_DIV8 = 2, MUX_DIV32 = 4;
// TCON: one field per timer, the same bit order for timers 0 to 4.
constexpr uint32 TCON_FIELD_MASK = 0xf;
constexpr uint32 TCON_T0_SHIFT = 0;
constexpr uint32 TCON_T2_SHIFT = 12;
constexpr uint32 TCON_T3_SHIFT = 16;
constexpr uint32 TCON_START = 1U << 0;
constexpr uint32 TCON_UPDATE = 1U << 1;
constexpr uint32 TCON_RELOAD_SHIFT = 3;
constexpr uint32 TCON_RELOAD = 1U << TCON_RELOAD_SHIFT;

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

// ADC
#define ADCCON     (*(volatile uint32 *)0x01d40000)
#define ADCPSR     (*(volatile uint32 *)0x01d40004)
#define ADCDAT     (*(volatile uint32 *)0x01d40008)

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

// IIS
#define IISCON     (*(volatile uint32 *)0x01d18000)
#define IISMOD     (*(volatile uint32 *)0x01d18004)
#define IISPSR     (*(volatile uint32 *)0x01d18008)
#define IISFCON    (*(volatile uint32 *)0x01d1800c)
#define IISFIF     (*(volatile uint16 *)0x01d18010)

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
