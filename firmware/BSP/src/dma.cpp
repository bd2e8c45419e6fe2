// Bridge DMA channel 0. The IIS driver programs the transfers itself; this
// module only resets the channel and owns its interrupt slot.
#include "dma.h"

#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"

void bdma0_init(void)
{
    BDCON0 = 0;
    BDISRC0 = 0;
    BDIDES0 = 0;
    BDICNT0 = 0;
}

void bdma0_open(void (*isr)(void))
{
    sys_open_isr(pISR_BDMA0, isr, BIT_BDMA0);
}

void bdma0_close(void)
{
    sys_close_isr(pISR_BDMA0, isr_BDMA0_dummy, BIT_BDMA0);
}
