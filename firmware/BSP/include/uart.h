// UART0 by polling: 8N1, FIFOs on, divisor 34 at 64 MHz (a 115200-baud terminal).
#ifndef UART_H
#define UART_H

#include "common_types.h"
#include "s3c44b0x.h"
#include "s3cev40.h"

// The terminal's line: 8 data bits, no parity, 1 stop bit, at the rate the
// divisor nearest to 115200 gives from MCLK (34: 114286 bit/s).
constexpr uint32 UART_LINE_8N1 = ULCON_WORD_8 | ULCON_PARITY_NONE;
constexpr uint32 UART0_BAUD = 115200;
constexpr uint32 UART0_UBRDIV = ubrdiv(MCLK, UART0_BAUD);
static_assert(UART_LINE_8N1 == 0x3 && UART0_UBRDIV == 34);
// Both directions by interrupt request or polling, pulse requests.
constexpr uint32 UART_RX_TX_INT_POLL = (UCON_MODE_INT_POLL << UCON_RX_SHIFT) | (UCON_MODE_INT_POLL << UCON_TX_SHIFT);
static_assert(UART_RX_TX_INT_POLL == 0x5);
constexpr uint32 UART_NO_FLOW_CONTROL = 0x0;  // UMCON: nRTS inactive, no auto flow control

// The terminal's line on UART0, with the FIFO control ufcon: 8N1 at
// UART0_UBRDIV, no flow control, both directions by interrupt or polling.
void uart0_config(uint32 ufcon);
// Sets UART0 up with its FIFOs on; called by sys_init before any interrupt is
// unmasked.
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
