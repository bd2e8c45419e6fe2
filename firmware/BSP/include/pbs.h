// The two push buttons on port G pins 6 (left) and 7 (right), 0 while
// pressed, and their shared EINT4567 interrupt.
#ifndef PBS_H
#define PBS_H

#include "common_types.h"

#define PB_LEFT    (1 << 6)  // PDATG bit and scan code of the left button
#define PB_RIGHT   (1 << 7)  // PDATG bit and scan code of the right button
#define PB_FAILURE (0xff)    // no button found
#define PB_TIMEOUT (0xfe)    // no button pressed in time
#define PB_DOWN    (1)       // pb_pressed: a button is down
#define PB_UP      (0)       // pb_pressed: no button is down

// Readies the debounce delays (timers_init).
void pbs_init(void);
// PB_LEFT, else PB_RIGHT, of the buttons held, or PB_FAILURE; does not wait.
uint8 pb_scan(void);
// PB_DOWN while either button is held, else PB_UP.
uint8 pb_pressed(void);
// Waits for a press and the release; the button seen 30 ms after the press.
uint8 pb_getchar(void);
// As pb_getchar, and stores in *ms how long the button was held.
uint8 pb_getchartime(uint16 *ms);
// As pb_getchar, or PB_TIMEOUT if no button is pressed within ms (1 to 6553) ms.
uint8 pb_timeout_getchar(uint16 ms);
// Installs isr for EINT6/7, drops stale requests and unmasks them.
void pbs_open(void (*isr)(void));
// Masks EINT4567 and puts its fatal trap back.
void pbs_close(void);

#endif
