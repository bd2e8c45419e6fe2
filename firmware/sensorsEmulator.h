// Heart-beat and step emulator: timer 3 interrupts once per beat, timer 2 once
// per step, and an operator changes both rates from a terminal on UART0.
#ifndef SENSORSEMULATOR_H
#define SENSORSEMULATOR_H

#include "common_types.h"
#include "s3c44b0x.h"

// What the application's handlers acknowledge in I_ISPC.
#define BIT_BEATEMULATOR BIT_TIMER3
#define BIT_STEPEMULATOR BIT_TIMER2

// Takes timers 2 and 3 and UART0, installs isrBeat (timer 3) and isrStep
// (timer 2), starts both rates unchecked and prints the console's banner and menu.
void startSensorsEmulator(void (*isrBeat)(void), void (*isrStep)(void), uint8 beatPerMin, uint8 stepPerMin);

// Current heart rate in beats per minute.
uint8 getLatidos(void);

#endif
