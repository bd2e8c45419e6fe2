// Countdown screen: a duration typed on the keypad, counted down, then a
// picture and an alarm.
#ifndef CUENTA_ATRAS_H
#define CUENTA_ATRAS_H

#include "common_types.h"

// Runs the countdown screen until "<-" is pressed.
void menuCuentaAtras(void);

#endif
