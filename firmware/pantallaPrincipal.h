// Drawing of the main screen: its fixed parts and the digital clock.
#ifndef PANTALLA_PRINCIPAL_H
#define PANTALLA_PRINCIPAL_H

#include "common_types.h"
#include "rtc.h"

// Where the main loop draws the clock and the heart-rate readout.
#define RELOJ_X (19)
#define RELOJ_Y (32)
#define PPM_AREA_XLEFT  (21)
#define PPM_AREA_YUP    (86)
#define PPM_AREA_XRIGHT (77)
#define PPM_AREA_YDOWN  (124)
#define PPM_X (25)
#define PPM_Y (92)
#define PPM_PLACEHOLDER (30)

// Clears the LCD and draws the frame, the boxes, the buttons and their labels.
void pintarPP(void);
// Clears the LCD and opens the screen whose button holds the touch at (x, y).
void selectorPS(void);
// Draws hour, min and sec of rtc_time as hh:mm:ss, double size, black, from (coor_x, coor_y).
void pintarRelojDigital(uint16 coor_x, uint16 coor_y, rtc_time_t rtc_time);

#endif
