// Settings screen: volume slider, time of day and step length.
#ifndef AJUSTES_H
#define AJUSTES_H

#include "common_types.h"

// Runs the settings screen until its back button is touched; returns with flagExit FALSE.
void menuAjustes(void);

#endif
