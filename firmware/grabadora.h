// Voice recorder: a short and a long recording slot, driven by the push
// buttons, left with the keypad's leave key.
#ifndef GRABADORA_H
#define GRABADORA_H

#include "common_types.h"

// Runs the recorder screen until the leave key; returns with flagExit FALSE.
void menuGrabadora(void);
// Draws the frame, the title, the back label and both slots with their labels.
void pintarGrabadora(void);
// Draws a slot's play/delete panel: the box, "INICIAR" and "BORRAR".
void pintarRB(uint16 xleft, uint16 yleft, uint16 xright, uint16 yright);
// Waits for a push button: left plays, right deletes the slot.
// menor: 0 the short slot, any other value the long one, whatever the name says.
void elegirRepBor(int menor);

#endif
