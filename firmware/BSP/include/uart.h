// UART0 by polling: 8N1, FIFOs on, divisor 34 at 64 MHz (a 115200-baud terminal).
#ifndef UART_H
#define UART_H

#include "common_types.h"

// Sets UART0 up; called by sys_init before any interrupt is unmasked.
void uart0_init(void);
// Waits for room in the transmit FIFO and sends ch.
void uart0_putchar(char ch);
// Waits for a received byte and returns it.
char uart0_getchar(void);
// Sends s up to, not including, its NUL.
void uart0_puts(const char *s);
// Receives up to a line feed into s (LF not stored), NUL-terminated; no limit:
// s must hold the longest line that can arrive.
void uart0_gets(char *s);
// Sends i in decimal.
void uart0_putint(int32 i);
// Receives a line of at most 10 characters (the rest is dropped) as a decimal.
int32 uart0_getint(void);
// Sends the 32 bits of i in hexadecimal, lower case, no leading zeros.
void uart0_puthex(uint32 i);
// Receives a line of at most 8 characters (the rest is dropped) as hexadecimal.
uint32 uart0_gethex(void);

#endif
