// A/D converter, polled: a start, then wait for the start to be taken and for
// the end-of-conversion flag.
#include "adc.h"

#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"
#include "timers.h"

// Only two bits of the channel reach the multiplexer field.
constexpr uint8 CHANNEL_MASK = 0x3;

constexpr uint32 ADCPSR_VALUE = 0x13;  // conversion clock MCLK / 40 = 1.6 MHz
constexpr uint16 WAKE_DELAY_MS = 10;
constexpr uint16 INPUT_SETTLE_MS = 10;
constexpr uint32 SAMPLES = 5;

static uint8 state;

void adc_init(void)
{
    ADCPSR = ADCPSR_VALUE;
    adc_off();
}

void adc_on(void)
{
    ADCCON &= ~ADCCON_STANDBY;
    sw_delay_ms(WAKE_DELAY_MS);
    state = ON;
}

void adc_off(void)
{
    ADCCON |= ADCCON_STANDBY;
    state = OFF;
}

uint8 adc_status(void)
{
    return state;
}

void adc_select(uint8 ch)
{
    // Selects the input and leaves standby; this first conversion is never read.
    ADCCON = (static_cast<uint32>(ch & CHANNEL_MASK) << ADCCON_MUX_SHIFT) | ADCCON_START;
}

uint16 adc_average(void)
{
    uint32 sample = 0;
    for (uint32 i = 0; i < SAMPLES; i++) {
        ADCCON |= ADCCON_START;
        while (ADCCON & ADCCON_START) {
        }
        while (!(ADCCON & ADCCON_END)) {
        }
        sample += ADCDAT & ADCDAT_MASK;
    }
    return static_cast<uint16>(sample / SAMPLES);
}

uint16 adc_getSample(uint8 ch)
{
    adc_select(ch);
    sw_delay_ms(INPUT_SETTLE_MS);
    return adc_average();
}

void adc_open(void (*isr)(void))
{
    sys_open_isr(pISR_ADC, isr, BIT_ADC);
}

void adc_close(void)
{
    sys_close_isr(pISR_ADC, isr_ADC_dummy, BIT_ADC);
}
