// The codec's three-wire L3 bus, bit-banged on port pins (mode PB4, clock
// PB5, data PA9). The bus idles with mode and clock high.
#ifndef L3_H
#define L3_H

#include "common_types.h"

#define L3_ADDR_MODE (0)  // address byte: mode line low while it is sent
#define L3_DATA_MODE (1)  // data byte: mode line high while it is sent

// Puts the bus in its idle state; the other port B pins keep their level.
void L3_init(void);
// Sends byte, least significant bit first, in mode; the LEDs on port B end
// as they were.
void L3_putByte(uint8 byte, uint8 mode);

#endif
