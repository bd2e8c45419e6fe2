// Bridge DMA channel 0: reset and its interrupt handler.
#ifndef DMA_H
#define DMA_H

#include "common_types.h"

// Writes 0 to BDCON0, BDISRC0, BDIDES0 and BDICNT0, in that order.
void bdma0_init(void);
// Installs isr (an IRQ handler acknowledging BIT_BDMA0), clears a stale
// request and unmasks BDMA0.
void bdma0_open(void (*isr)(void));
// Masks BDMA0 and puts isr_BDMA0_dummy back into its slot.
void bdma0_close(void);

#endif
