// Application globals shared by the screens of the watch.
#ifndef PROYECTO_H
#define PROYECTO_H

#include "rtc.h"

// Time of day as last read from the clock; the start-up sets 12:00:00.
extern rtc_time_t hora;

// Sets hour 12, then min 0, then sec 0 of hora; the date fields stay.
void init_hora(void);

#endif
