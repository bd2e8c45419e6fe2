// UART0 by polling. The fatal traps print through it too.
#include "uart.h"

#include "conversiones.h"
#include "s3c44b0x.h"


constexpr uint32 GETINT_BUF_SIZE = 11;  // 10 characters and NUL
constexpr uint32 GETHEX_BUF_SIZE = 9;   // 8 characters and NUL

void uart0_config(uint32 ufcon)
{
    UFCON0 = ufcon;
    UMCON0 = UART_NO_FLOW_CONTROL;
    ULCON0 = UART_LINE_8N1;
    UBRDIV0 = UART0_UBRDIV;
    UCON0 = UART_RX_TX_INT_POLL;
}

void uart0_init(void)
{
    uart0_config(UFCON_FIFO);
}

void uart0_putchar(char ch)
{
    // The sensor console later turns the FIFOs off, and the fatal traps still
    // print through here: then the FIFO-full flag never rises, so wait for the
    // holding register to empty instead, or bytes would be overwritten.
    if (UFCON0 & UFCON_FIFO) {
        while (UFSTAT0 & UFSTAT_TX_FULL) {
        }
    } else {
        while (!(UTRSTAT0 & UTRSTAT_TX_EMPTY)) {
        }
    }
    UTXH0 = static_cast<uint8>(ch);
}

char uart0_getchar(void)
{
    while ((UFSTAT0 & UFSTAT_RX_COUNT) == 0) {
    }
    return static_cast<char>(URXH0);
}

void uart0_puts(const char *s)
{
    for (; *s != '\0'; s++)
        uart0_putchar(*s);
}

// Receives a whole line (up to LF, not stored) but keeps at most size - 1
// characters of it, so a long line cannot overrun s.
static void uart0_gets_n(char *s, uint32 size)
{
    uint32 n = 0;
    for (char c = uart0_getchar(); c != '\n'; c = uart0_getchar())
        if (n + 1 < size)
            s[n++] = c;
    s[n] = '\0';
}

void uart0_gets(char *s)
{
    char c;
    while ((c = uart0_getchar()) != '\n')
        *s++ = c;
    *s = '\0';
}

void uart0_putint(int32 i)
{
    uart0_puts(int32toString(i));
}

int32 uart0_getint(void)
{
    static char buf[GETINT_BUF_SIZE];
    uart0_gets_n(buf, GETINT_BUF_SIZE);
    return stringtoInt32(buf);
}

void uart0_puthex(uint32 i)
{
    uart0_puts(hextoString(static_cast<int32>(i)));
}

uint32 uart0_gethex(void)
{
    static char buf[GETHEX_BUF_SIZE];
    uart0_gets_n(buf, GETHEX_BUF_SIZE);
    return static_cast<uint32>(stringtoHex(buf));
}
