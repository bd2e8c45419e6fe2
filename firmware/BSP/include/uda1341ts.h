// UDA1341TS audio codec, written over L3; nothing is read back, so status and
// volume report what the driver last sent.
#ifndef UDA1341TS_H
#define UDA1341TS_H

#include "common_types.h"

#define UDA_DAC (1)  // playback converter, bit 0 of the power byte
#define UDA_ADC (2)  // recording converter, bit 1 of the power byte

#define VOL_MAX (0x3f)  // loudest
#define VOL_MED (0x20)  // set at start-up
#define VOL_MIN (0x0)   // silent

#define MUTE_ON  (1)
#define MUTE_OFF (0)

// Resets the codec into 256 fs IIS input, microphone on input 1, volume
// VOL_MED and both converters on.
void uda1341ts_init(void);
// Mutes (bit 0 of on set) or unmutes the output.
void uda1341ts_mute(uint8 on);
// Powers converter (UDA_DAC, UDA_ADC or both) on.
void uda1341ts_on(uint8 converter);
// Powers converter off.
void uda1341ts_off(uint8 converter);
// 1 if the driver last powered converter on, else 0.
uint8 uda1341ts_status(uint8 converter);
// Sets the output volume, VOL_MIN to VOL_MAX (larger values wrap modulo 64).
void uda1341ts_setvol(uint8 vol);
// The volume last passed to uda1341ts_setvol, as passed.
uint8 uda1341ts_getvol(void);

#endif
