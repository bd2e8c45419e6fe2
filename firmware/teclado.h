// Keypad key values shared by every keypad-driven screen, and the time entry
// of the settings screen.
#ifndef TECLADO_H
#define TECLADO_H

#include "common_types.h"

// Key values that botonKeypadPulsado leaves in scan, besides the digits 0 to 9.
#define TECLA_SALIR     (10)  // leave the current screen or editor
#define TECLA_CONFIRMAR (11)  // confirm the field being typed, go to the next
#define TECLA_BORRAR    (12)  // clear the entry, start again from its first field

// The clock of the settings screen, which the time entry types over.
#define HORA_AJ_X (164)
#define HORA_AJ_Y (123)

// Sets scan to the key value of scan code scane; codes without one leave scan alone.
void botonKeypadPulsado(uint8 scane);
// Time entry over the clock at (HORA_AJ_X, HORA_AJ_Y): hours, minutes, seconds on the keypad, then to the RTC.
// A field above 23 hours or 59 minutes or seconds is refused at its confirm key and typed again.
void cambiarHora(void);

#endif
