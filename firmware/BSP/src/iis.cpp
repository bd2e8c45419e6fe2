// IIS controller and BDMA0 transfers. The interface-enable bit of IISCON is
// the only record of a running transfer: isr_bdma0 clears it at the end.
#include "iis.h"

#include "dma.h"
#include "s3c44b0x.h"
#include "s3cev40.h"

// IISMOD: master, IIS format, 16 bits per channel, 256 fs codec clock, 32 fs bit clock.
constexpr uint32 IISMOD_FORMAT = IISMOD_16BIT | IISMOD_SCLK_32FS;
constexpr uint32 IISMOD_TXRX = IISMOD_RX | IISMOD_TX;

// IISPSR: both prescalers divide MCLK by 8, an 8 MHz codec clock = 256 x 31250.
constexpr uint32 IISPSR_DIVIDER = 7;
constexpr uint32 IISPSR_BOTH_DIV8 = (IISPSR_DIVIDER << IISPSR_B_SHIFT) | (IISPSR_DIVIDER << IISPSR_A_SHIFT);
constexpr uint32 CODEC_FS = 256;
constexpr uint32 FRAMES_PER_SECOND = 31250;
static_assert(MCLK / (IISPSR_DIVIDER + 1) / CODEC_FS == FRAMES_PER_SECOND);
static_assert(IISPSR_BOTH_DIV8 == 0x77);

constexpr uint32 SAMPLES_PER_FRAME = 2;
constexpr uint32 BYTES_PER_SAMPLE = 2;

static uint8 iomode;

static uint32 iisfif_address(void)
{
    return reinterpret_cast<uint32>(&IISFIF);
}

static __attribute__((interrupt("IRQ"))) void isr_bdma0(void)
{
    IISCON &= ~IISCON_START;
    I_ISPC = BIT_BDMA0;
}

void iis_init(uint8 mode)
{
    iomode = mode;
    if (mode == IIS_POLLING) {
        IISPSR = IISPSR_BOTH_DIV8;
        IISMOD = IISMOD_TXRX | IISMOD_FORMAT;
        IISFCON = IISFCON_TX_FIFO | IISFCON_RX_FIFO;
        IISCON = IISCON_PRESCALER | IISCON_START;
    } else if (mode == IIS_DMA) {
        IISPSR = IISPSR_BOTH_DIV8;
        IISMOD = IISMOD_FORMAT;
        IISFCON = IISFCON_TX_DMA | IISFCON_RX_DMA | IISFCON_TX_FIFO | IISFCON_RX_FIFO;
        IISCON = IISCON_TX_DMA | IISCON_RX_DMA | IISCON_PRESCALER;
        bdma0_init();
        bdma0_open(isr_bdma0);
    }
}

void iis_putSample(int16 ch0, int16 ch1)
{
    while ((IISFCON & IISFCON_TX_COUNT) != 0) {
    }
    IISFIF = static_cast<uint16>(ch0);
    IISFIF = static_cast<uint16>(ch1);
}

void iis_getSample(int16 *ch0, int16 *ch1)
{
    while ((IISFCON & IISFCON_RX_COUNT) < SAMPLES_PER_FRAME) {
    }
    *ch0 = static_cast<int16>(IISFIF);
    *ch1 = static_cast<int16>(IISFIF);
}

static void wait_idle(void)
{
    while (IISCON & IISCON_START) {
    }
}

// Whole frames only: a trailing odd sample would be read from (or, when
// recording, written to) the halfword after the buffer.
static uint32 frames_in(uint32 length)
{
    return (length & BDICNT_COUNT) / (SAMPLES_PER_FRAME * BYTES_PER_SAMPLE);
}

// One transfer by BDMA0 once the one before has ended: every field first,
// the enable bit last (the channel runs with what it holds when enabled),
// then the interface started in the transfer's direction.
static void dma_transfer(uint32 source, uint32 destination, uint32 control, uint32 direction)
{
    wait_idle();
    BDISRC0 = source;
    BDIDES0 = destination;
    BDCON0 = 0;
    BDICNT0 = control;
    BDICNT0 |= BDICNT_ENABLE;
    IISMOD = (IISMOD & ~IISMOD_DIR_MASK) | direction;
    IISCON |= IISCON_START;
}

// Half-words requested by the IIS, length bytes of them.
static uint32 dma_control(uint32 length)
{
    return (length & BDICNT_COUNT) | BDICNT_QSC_IIS | BDICNT_BIT26;
}

void iis_play(int16 *buffer, uint32 length, uint8 loop)
{
    if (iomode == IIS_DMA) {
        dma_transfer(reinterpret_cast<uint32>(buffer) | BDISRC_HALFWORD | BD_INCREMENT,
                     iisfif_address() | BDIDES_MEM_TO_IO | BD_FIXED,
                     dma_control(length) | (loop ? BDICNT_RELOAD : BDICNT_INT_TC), IISMOD_TX);
    } else if (iomode == IIS_POLLING) {
        uint32 frames = frames_in(length);
        for (uint32 i = 0; i < frames * SAMPLES_PER_FRAME; i += SAMPLES_PER_FRAME)
            iis_putSample(buffer[i], buffer[i + 1]);
    }
}

void iis_rec(int16 *buffer, uint32 length)
{
    if (iomode == IIS_DMA) {
        dma_transfer(iisfif_address() | BDISRC_HALFWORD | BD_FIXED,
                     reinterpret_cast<uint32>(buffer) | BDIDES_IO_TO_MEM | BD_INCREMENT,
                     dma_control(length) | BDICNT_INT_TC, IISMOD_RX);
    } else if (iomode == IIS_POLLING) {
        uint32 frames = frames_in(length);
        for (uint32 i = 0; i < frames * SAMPLES_PER_FRAME; i += SAMPLES_PER_FRAME)
            iis_getSample(&buffer[i], &buffer[i + 1]);
    }
}

void iis_pause(void)
{
    IISCON &= ~IISCON_START;
}

void iis_continue(void)
{
    IISCON |= IISCON_START;
}

uint8 iis_status(void)
{
    return (IISCON & IISCON_START) ? 1 : 0;
}

// "data" tag, then the chunk length, little-endian.
constexpr uint8 DATA_TAG[4] = {'d', 'a', 't', 'a'};
constexpr uint32 TAG_BYTES = sizeof DATA_TAG;
constexpr uint32 LENGTH_BYTES = 4;

static boolean is_data_tag(const uint8 *p)
{
    for (uint32 i = 0; i < TAG_BYTES; i++)
        if (p[i] != DATA_TAG[i])
            return FALSE;
    return TRUE;
}

void iis_playWawFile(int16 *wav, uint8 loop)
{
    // The image's length is unknown: the scan stops at the end of SDRAM, where
    // a tag and its length would no longer fit.
    const uint32 end = RAM_END_ADDRESS + 1;
    uint32 pos = reinterpret_cast<uint32>(wav);
    for (; pos + TAG_BYTES + LENGTH_BYTES <= end; pos++) {
        const uint8 *p = reinterpret_cast<const uint8 *>(pos);
        if (is_data_tag(p)) {
            const uint8 *len = p + TAG_BYTES;
            uint32 length = static_cast<uint32>(len[0]) | (static_cast<uint32>(len[1]) << 8) |
                            (static_cast<uint32>(len[2]) << 16) | (static_cast<uint32>(len[3]) << 24);
            iis_play(reinterpret_cast<int16 *>(pos + TAG_BYTES + LENGTH_BYTES), length, loop);
            return;
        }
    }
}
