// One-digit 7-segment display on the board latch SEGS.
#ifndef SEGS_H
#define SEGS_H

#include "common_types.h"

#define SEGS_OFF (0xff)  // every segment dark

// Blanks the display.
void segs_init(void);
// Blanks the display.
void segs_off(void);
// Shows the hexadecimal digit in the low four bits of n.
void segs_putchar(uint8 n);
// Digit shown (0x0 to 0xf), or SEGS_OFF while dark.
uint8 segs_status(void);

#endif
