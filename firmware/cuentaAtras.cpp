// Countdown screen.
#include "cuentaAtras.h"

void menuCuentaAtras(void)
{
}
