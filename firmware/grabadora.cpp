// Voice recorder screen.
#include "grabadora.h"

void pintarGrabadora(void) {}

void pintarRB(uint16, uint16, uint16, uint16) {}

void menuGrabadora(void) {}

void elegirRepBor(int) {}
