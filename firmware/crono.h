// Stopwatch screen: minutes, seconds and hundredths, with laps, by touch.
#ifndef CRONO_H
#define CRONO_H

#include "common_types.h"

// A stopwatch reading; miliseg counts hundredths, 0 to 99.
typedef struct {
    uint8 min;
    uint8 seg;
    uint8 miliseg;
} cronometro;

// Runs the stopwatch screen until the back button is touched. The reading
// keeps timer 0's time (steps of 9 hundredths, 90 ms a running pass).
void menuCrono(void);
// Frame, reading box, back button and start button of the reset state.
void pintarBC(void);
// Draws c as mm:ss:cc, 16 pixels a character, from (x, y); erases nothing.
void pintaCrono(uint8 x, uint8 y, cronometro c);

#endif
