// Keypad key values and the time entry.
#include "teclado.h"

void botonKeypadPulsado(uint8 scane)
{
    (void)scane;
}

void cambiarHora(void)
{
}
