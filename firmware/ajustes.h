// Settings screen: volume slider, time of day (the time entry) and step length.
#ifndef AJUSTES_H
#define AJUSTES_H

#include "common_types.h"

// Where the step length is shown and edited.
#define PASO_X (220)
#define PASO_Y (180)

// Draws the settings screen over what the LCD holds.
void pintarPAj(void);
// Draws numero with two decimals, double size, from (x, y).
void pintarLP(uint16 x, uint16 y, double numero);
// Right end of the slider bar for volume vol.
uint16 volToCoord(uint8 vol);
// Runs the settings screen until its back button is touched; returns with flagExit FALSE.
void menuAjustes(void);
// Acts on the touch at x, y of the settings screen.
void selectorAj(void);
// Volume of slider position x.
uint8 coordToVol(uint16 x);
// Step-length editor: key 1 a quarter metre less, 2 more, 10 leaves.
void cambiarPaso(void);
// Time entry over the settings screen's clock: hours, minutes, seconds on the
// keypad, then to the RTC. A field above 23 hours or 59 minutes or seconds is
// refused at its confirm key and typed again.
void cambiarHora(void);

#endif
