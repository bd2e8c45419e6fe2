// Keypad: the address of a read selects the row (the one of address bits 1..4
// that is 0); in the byte read, bit 3 - k is column k, 0 while pressed.
#include "keypad.h"

#include "debounce.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"
#include "timers.h"

constexpr uint32 KEYPAD_ROWS = 4;
constexpr uint32 KEYPAD_COLUMNS = 4;
constexpr uint32 ROW_LINES = 0x1e;        // address bits 1..4
constexpr uint8 COLUMNS_MASK = 0xf;       // the high nibble is not the keypad's
constexpr uint8 COLUMN0_BIT = 1U << 3;

constexpr uint32 row_offset(uint32 row)
{
    return (1U << (row + 1)) ^ ROW_LINES;
}
static_assert(row_offset(0) == 0x1c && row_offset(1) == 0x1a && row_offset(2) == 0x16 && row_offset(3) == 0x0e);

static uint8 read_row(uint32 row)
{
    return KEYPAD_ADDR[row_offset(row)];
}

void keypad_init(void)
{
    timers_init();
}

uint8 keypad_scan(void)
{
    for (uint32 r = 0; r < KEYPAD_ROWS; r++) {
        uint8 aux = read_row(r);
        if ((aux & COLUMNS_MASK) == COLUMNS_MASK)
            continue;
        for (uint32 k = 0; k < KEYPAD_COLUMNS; k++)
            if (!(aux & (COLUMN0_BIT >> k)))
                return static_cast<uint8>(KEYPAD_COLUMNS * r + k);
    }
    return KEYPAD_FAILURE;
}

uint8 keypad_pressed(void)
{
    for (uint32 i = 0; i < KEYPAD_ROWS; i++)
        if ((read_row(i) & COLUMNS_MASK) != COLUMNS_MASK)
            return 1;
    return 0;
}

uint8 keypad_getchar(void)
{
    return debounced_getchar<keypad_pressed, keypad_scan>(KEYPAD_KEYDOWN_DELAY, KEYPAD_KEYUP_DELAY);
}

uint8 keypad_getchartime(uint16 *ms)
{
    return debounced_getchar<keypad_pressed, keypad_scan>(KEYPAD_KEYDOWN_DELAY, KEYPAD_KEYUP_DELAY, ms);
}

uint8 keypad_timeout_getchar(uint16 ms)
{
    return debounced_timeout_getchar<keypad_pressed, keypad_scan>(KEYPAD_KEYDOWN_DELAY, KEYPAD_KEYUP_DELAY, ms, KEYPAD_TIMEOUT);
}

void keypad_open(void (*isr)(void))
{
    sys_open_isr(pISR_KEYPAD, isr, BIT_KEYPAD);
}

void keypad_close(void)
{
    sys_close_isr(pISR_KEYPAD, isr_KEYPAD_dummy, BIT_KEYPAD);
}
