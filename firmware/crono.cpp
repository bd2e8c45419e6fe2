// Stopwatch screen.
#include "crono.h"

void menuCrono(void)
{
}
