// IIS audio streaming to and from the UDA1341TS: 16-bit stereo at 31250
// frames per second, left sample first. Lengths are in bytes (4 per frame).
#ifndef IIS_H
#define IIS_H

#include "common_types.h"

#define IIS_DMA     (1)  // BDMA0 moves the buffer; play and rec return at once
#define IIS_POLLING (2)  // the CPU feeds the FIFO; play and rec return when done

// Stores the mode and configures the controller for it; any other mode
// configures nothing and leaves play and rec inert.
void iis_init(uint8 mode);
// Waits for an empty transmit FIFO, then queues ch0 (left) and ch1 (right).
void iis_putSample(int16 ch0, int16 ch1);
// Waits for two received samples and stores them in *ch0 and *ch1.
void iis_getSample(int16 *ch0, int16 *ch1);
// Plays length bytes (low 20 bits) from buffer, repeating until iis_pause
// when loop is non-zero (DMA mode only); waits for a running transfer first.
void iis_play(int16 *buffer, uint32 length, uint8 loop);
// Records length bytes (low 20 bits) into buffer; waits for a running
// transfer first.
void iis_rec(int16 *buffer, uint32 length);
// Stops the interface; the DMA channel keeps its position.
void iis_pause(void);
// Restarts the interface where it stood.
void iis_continue(void);
// 1 while the interface is enabled (a transfer runs), else 0.
uint8 iis_status(void);
// Plays the "data" chunk of a WAV image; plays nothing if no tag is found
// before the end of SDRAM.
void iis_playWawFile(int16 *wav, uint8 loop);

#endif
