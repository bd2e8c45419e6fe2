// Application globals and constants shared by the screens of the watch.
#ifndef PROYECTO_H
#define PROYECTO_H

#include "common_types.h"
#include "rtc.h"

// TRUE while a press of that input waits to be taken by a screen (entradas.h).
extern volatile boolean flagPb;      // a push button
extern volatile boolean flagKeyPad;  // a keypad key
extern volatile boolean flagTs;      // a touch
extern volatile boolean flagExit;    // leave the current screen; FALSE again once it has returned

// Set by the sensor emulator's handlers at each beat and step, cleared by the
// main screen, which counts them.
extern volatile boolean newBeat;
extern volatile boolean newStep;

// Time of day as last read from the clock; the start-up sets 12:00:00.
extern rtc_time_t hora;
// Position of the last touch taken by a screen, in LCD pixels.
extern uint16 x, y;
// Value of the last key, written by botonKeypadPulsado.
extern uint8 scan;
// Codec volume, 0 to 63.
extern uint8 volumen;
// Step length in metres, 0.25 to 1.5 in quarter metres.
extern double paso;
// Whole metres and hundredths of the distance walked.
extern int32 parteEntera;
extern int32 parteDecimal;
// A short / a long recording exists.
extern boolean Corto;
extern boolean Largo;
// The play/delete panel of the short / long recording is on screen.
extern boolean pin1;
extern boolean pin2;

// Data in SDRAM outside the image; sizes in bytes. The wallpaper and the two
// sounds are preloaded by the host, the recording buffers are written here.
uint8 *const tiempo = reinterpret_cast<uint8 *>(0x0c210000);              // countdown wallpaper, BMP
int16 *const cuentaAtrasSonido = reinterpret_cast<int16 *>(0x0c350000);   // countdown alarm
constexpr uint32 cuentaAtras_size = 512000;
int16 *const audioEmpezarSonido = reinterpret_cast<int16 *>(0x0c420000);  // played before a recording
constexpr uint32 audioEmpezarSonido_size = 128000;
int16 *const REC_BUFFER_MIN = reinterpret_cast<int16 *>(0x0c500000);      // short recording, "5s"
int16 *const REC_BUFFER_MAX = reinterpret_cast<int16 *>(0x0c650000);      // long recording, "15s"
constexpr uint32 REC_SIZE_MIN = 320000;
constexpr uint32 REC_SIZE_MAX = 960000;

// Fractional bits of distance and step length in fixed point: quarter metres.
constexpr int QM = 2;

// Hundredths of a second from timer 0, for the screens that keep time
// (stopwatch, countdown): counted from abrirCentesimas to cerrarCentesimas.
extern volatile uint32 centesimas;
constexpr uint32 CENTESIMAS_POR_SEGUNDO = 100;
void abrirCentesimas(void);
void cerrarCentesimas(void);

// Sets hour 12, then min 0, then sec 0 of hora; the date fields stay.
void init_hora(void);

void isr_centesimas(void) __attribute__((interrupt("IRQ")));

#endif
