// The main screen: the time of day, the heart rate, the distance walked and
// the buttons that open the other screens.
#ifndef PANTALLA_PRINCIPAL_H
#define PANTALLA_PRINCIPAL_H

#include "common_types.h"

// Clears the LCD and draws the frame, the boxes, the buttons and their labels.
void pintarPP(void);
// Clears the LCD and opens the screen whose button holds the touch at (x, y).
void selectorPS(void);
// Runs the main screen for ever: drawn whole, then its passes until a touch,
// which opens a screen (or none); once that returns, the pen is lifted and a
// second has passed, drawn whole again.
[[noreturn]] void menuPrincipal(void);

#endif
