// The two LEDs on port B pins 9 (left) and 10 (right), lit while the pin is 0.
#ifndef LEDS_H
#define LEDS_H

#include "common_types.h"

// Masks for led_on, led_off and led_toggle; one of them for led_status.
#define LEFT_LED  (1)
#define RIGHT_LED (2)
// A mask shifted by this gives its PDATB pins: PB9 left, PB10 right.
#define LED_PDATB_SHIFT (9)

// Makes both pins plain outputs, keeping their levels.
void leds_init(void);
// Lights the LEDs of the mask.
void led_on(uint8 led);
// Darkens the LEDs of the mask.
void led_off(uint8 led);
// Flips the LEDs of the mask.
void led_toggle(uint8 led);
// 1 if the one LED named is lit, 0 if dark.
uint8 led_status(uint8 led);

#endif
