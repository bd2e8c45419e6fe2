// Countdown screen: a duration typed on the keypad, counted down, then a
// picture and an alarm.
#ifndef CUENTA_ATRAS_H
#define CUENTA_ATRAS_H

#include "common_types.h"

// A duration, or the time left of it.
typedef struct {
    uint8 hora;
    uint8 min;
    uint8 seg;
} alarma;

// Runs the countdown screen until "<-"; returns with flagExit and flagKeyPad clear.
void menuCuentaAtras(void);
// The keypad as sixteen boxes with the legend of each key.
void lcd_draw_grid(void);
// Frame and field labels of the entry screen; clears nothing.
void pintarPanelCuentaAtras(void);
// Draws al as hh:mm:ss, 15 pixels a character, from (coor_x, coor_y).
void pintarCuentaAtras(uint16 coor_x, uint16 coor_y, alarma al);
// Clears the screen, draws ral at (rx, ry) and the entry screen's labels.
void resetCA(uint16 rx, uint16 ry, alarma ral);

#endif
