// S3CEV40 board: clocks, memory map, stacks, board devices, debounce delays,
// board interrupt bits and the interrupt vector table kept by the monitor.
#ifndef S3CEV40_H
#define S3CEV40_H

#include "common_types.h"
#include "s3c44b0x.h"

#define CLKIN (8000000U)   // crystal
#define MCLK  (64000000U)  // core clock once sys_init has set the PLL

// Board devices outside the SoC.
#define SEGS        (*(volatile uint8 *)0x02140000)  // 7-segment latch, active low
#define KEYPAD_ADDR ((volatile uint8 *)0x06000000)   // keypad, row chosen by address

// SDRAM, 8 MB; the image runs from 0x0c100000.
#define RAM_START_ADDRESS (0x0c000000)
#define RAM_END_ADDRESS   (0x0c7fffff)

// Stack tops given to each mode by the monitor; every stack grows down.
// Plain literals: the start-up assembly uses them too.
#define USRSTACK (0x0c7ff000)
#define SVCSTACK (0x0c7ff100)
#define UNDSTACK (0x0c7ff200)
#define ABTSTACK (0x0c7ff300)
#define IRQSTACK (0x0c7ff400)
#define FIQSTACK (0x0c7ff500)

// L3 bus of the codec: mode and clock on PDATB, data on PDATA.
#define L3_MODE_SHIFT  (4)  // PB4
#define L3_CLOCK_SHIFT (5)  // PB5
#define L3_DATA_SHIFT  (9)  // PA9

// Debounce delays in ms.
#define KEYPAD_KEYDOWN_DELAY (30)
#define KEYPAD_KEYUP_DELAY   (100)
#define PB_KEYDOWN_DELAY     (30)
#define PB_KEYUP_DELAY       (100)
#define TS_DOWN_DELAY        (30)
#define TS_UP_DELAY          (100)

// Board devices on the external interrupt lines (bits of INTPND/INTMSK/I_ISPC).
#define BIT_PB       BIT_EINT4567  // push buttons
#define BIT_ETHERNET BIT_EINT3
#define BIT_TS       BIT_EINT2     // touchscreen
#define BIT_KEYPAD   BIT_EINT1
#define BIT_USB      BIT_EINT0

// Bits of EXTINTPND.
#define BIT_RIGHTPB   EXTINTPND_EINT7
#define BIT_LEFTPB    EXTINTPND_EINT6
#define BIT_IDE_INTRQ EXTINTPND_EINT5
#define BIT_IDE_DMACK EXTINTPND_EINT4

// Interrupt vector table: each word holds the address of a handler. The slot of
// the source with interrupt bit n is at 0x0c7fff20 + 4n.
#define pISR_RESET    (*(volatile uint32 *)0x0c7fff00)
#define pISR_UNDEF    (*(volatile uint32 *)0x0c7fff04)
#define pISR_SWI      (*(volatile uint32 *)0x0c7fff08)
#define pISR_PABORT   (*(volatile uint32 *)0x0c7fff0c)
#define pISR_DABORT   (*(volatile uint32 *)0x0c7fff10)
// 0x0c7fff14: reserved slot, never written
#define pISR_IRQ      (*(volatile uint32 *)0x0c7fff18)
#define pISR_FIQ      (*(volatile uint32 *)0x0c7fff1c)
#define pISR_ADC      (*(volatile uint32 *)0x0c7fff20)
#define pISR_RTC      (*(volatile uint32 *)0x0c7fff24)
#define pISR_UTXD1    (*(volatile uint32 *)0x0c7fff28)
#define pISR_UTXD0    (*(volatile uint32 *)0x0c7fff2c)
#define pISR_SIO      (*(volatile uint32 *)0x0c7fff30)
#define pISR_IIC      (*(volatile uint32 *)0x0c7fff34)
#define pISR_URXD1    (*(volatile uint32 *)0x0c7fff38)
#define pISR_URXD0    (*(volatile uint32 *)0x0c7fff3c)
#define pISR_TIMER5   (*(volatile uint32 *)0x0c7fff40)
#define pISR_TIMER4   (*(volatile uint32 *)0x0c7fff44)
#define pISR_TIMER3   (*(volatile uint32 *)0x0c7fff48)
#define pISR_TIMER2   (*(volatile uint32 *)0x0c7fff4c)
#define pISR_TIMER1   (*(volatile uint32 *)0x0c7fff50)
#define pISR_TIMER0   (*(volatile uint32 *)0x0c7fff54)
#define pISR_UERR01   (*(volatile uint32 *)0x0c7fff58)
#define pISR_WDT      (*(volatile uint32 *)0x0c7fff5c)
#define pISR_BDMA1    (*(volatile uint32 *)0x0c7fff60)
#define pISR_BDMA0    (*(volatile uint32 *)0x0c7fff64)
#define pISR_ZDMA1    (*(volatile uint32 *)0x0c7fff68)
#define pISR_ZDMA0    (*(volatile uint32 *)0x0c7fff6c)
#define pISR_TICK     (*(volatile uint32 *)0x0c7fff70)
#define pISR_PB       (*(volatile uint32 *)0x0c7fff74)
#define pISR_ETHERNET (*(volatile uint32 *)0x0c7fff78)
#define pISR_TS       (*(volatile uint32 *)0x0c7fff7c)
#define pISR_KEYPAD   (*(volatile uint32 *)0x0c7fff80)
#define pISR_USB      (*(volatile uint32 *)0x0c7fff84)

#endif
