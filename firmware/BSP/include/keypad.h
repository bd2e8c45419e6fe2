// 4 x 4 keypad at KEYPAD_ADDR: scan codes 4 * row + column, debounced reads,
// and the EINT1 interrupt.
#ifndef KEYPAD_H
#define KEYPAD_H

#include "common_types.h"

#define KEYPAD_KEY0 (0x0)
#define KEYPAD_KEY1 (0x1)
#define KEYPAD_KEY2 (0x2)
#define KEYPAD_KEY3 (0x3)
#define KEYPAD_KEY4 (0x4)
#define KEYPAD_KEY5 (0x5)
#define KEYPAD_KEY6 (0x6)
#define KEYPAD_KEY7 (0x7)
#define KEYPAD_KEY8 (0x8)
#define KEYPAD_KEY9 (0x9)
#define KEYPAD_KEYA (0xa)
#define KEYPAD_KEYB (0xb)
#define KEYPAD_KEYC (0xc)
#define KEYPAD_KEYD (0xd)
#define KEYPAD_KEYE (0xe)
#define KEYPAD_KEYF (0xf)
#define KEYPAD_FAILURE (0xff)  // no key found
#define KEYPAD_TIMEOUT (0xfe)  // no key pressed in time

// Readies the debounce delays (timers_init).
void keypad_init(void);
// Smallest scan code among the keys held, or KEYPAD_FAILURE; does not wait.
uint8 keypad_scan(void);
// 1 while any key is held, else 0; does not wait.
uint8 keypad_pressed(void);
// Waits for a press and the release of every key; the code seen 30 ms after the press.
uint8 keypad_getchar(void);
// As keypad_getchar, and stores in *ms how long the key was held.
uint8 keypad_getchartime(uint16 *ms);
// As keypad_getchar, or KEYPAD_TIMEOUT if no key is pressed within ms (1 to 6553) ms.
uint8 keypad_timeout_getchar(uint16 ms);
// Installs isr for EINT1, drops a stale request and unmasks it.
void keypad_open(void (*isr)(void));
// Masks EINT1 and puts its fatal trap back.
void keypad_close(void);

#endif
