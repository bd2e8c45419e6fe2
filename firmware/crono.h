// Stopwatch screen: minutes, seconds and hundredths, with laps, by touch.
#ifndef CRONO_H
#define CRONO_H

#include "common_types.h"

// Runs the stopwatch screen until the back button is touched.
void menuCrono(void);

#endif
