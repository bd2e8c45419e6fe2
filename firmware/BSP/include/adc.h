// On-chip A/D converter: channel numbers and a five-conversion mean sample.
#ifndef ADC_H
#define ADC_H

#include "common_types.h"

#define ADC_AIN0 (0)
#define ADC_AIN1 (1)
#define ADC_AIN2 (2)
#define ADC_AIN3 (3)
#define ADC_AIN4 (4)
#define ADC_AIN5 (5)
#define ADC_AIN6 (6)
#define ADC_AIN7 (7)

// Sets the conversion clock and leaves the converter in standby.
void adc_init(void);
// Wakes the converter and waits for it to settle.
void adc_on(void);
// Puts the converter in standby.
void adc_off(void);
// ON after adc_on, OFF after adc_off.
uint8 adc_status(void);
// Mean of five conversions of input ch AND 3 (4..7 fold onto 0..3); wakes the converter.
uint16 adc_getSample(uint8 ch);
// adc_getSample in two halves, for callers that let the input settle (10 ms)
// their own way: input ch selected and the converter woken; then the mean of
// five conversions of the input selected.
void adc_select(uint8 ch);
uint16 adc_average(void);
// Installs isr for the end-of-conversion interrupt and unmasks it.
void adc_open(void (*isr)(void));
// Masks the end-of-conversion interrupt and puts its fatal trap back.
void adc_close(void);

#endif
