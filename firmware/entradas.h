// The watch's inputs as events. The touchscreen, keypad and push-button
// handlers note each press as it begins; a debounce tick on timer 4 then
// follows it: after its settle time it is read (where the touch is, which
// key, which button), then its release is waited for, and once the release
// has settled too the press is queued for the screens, in the order of the
// releases. The tick runs only while a press is being followed.
#ifndef ENTRADAS_H
#define ENTRADAS_H

#include "common_types.h"

// Evento::clase, and the sets of them a screen reads.
enum : uint8 { TOQUE = 0, TECLA = 1, BOTON = 2 };
constexpr uint8 TOQUES = 1 << TOQUE, TECLAS = 1 << TECLA, BOTONES = 1 << BOTON;

// One press, whole.
struct Evento {
    uint8 clase;    // TOQUE, TECLA or BOTON
    uint8 codigo;   // a key's scan code, PB_LEFT or PB_RIGHT
    uint16 x, y;    // where a touch was, in pixels
    uint32 cuando;  // centesimas when it began
    uint32 numero;  // presses begun since start-up, this one included
    uint32 hasta;   // presses begun by the time it was released
};

// Takes the first queued press of `clases` whose release has settled; FALSE
// if there is none. Presses that are the past are dropped on the way. The
// flags (flagTs, flagKeyPad, flagPb) tell beforehand whether one is waiting.
boolean tomarEvento(uint8 clases, Evento &ev);
// Every press begun so far is the past: no screen acts on it.
void borrarEntradas(void);
// A screen or editor opened by ev: the presses begun before ev was released
// are the past; those begun since are the new screen's.
void abrirCon(const Evento &ev);

// The input handlers: note the press and acknowledge.
void isr_pb(void) __attribute__((interrupt("IRQ")));
void isr_ts(void) __attribute__((interrupt("IRQ")));
void isr_keyPad(void) __attribute__((interrupt("IRQ")));
// The debounce tick.
void isr_antirrebote(void) __attribute__((interrupt("IRQ")));

#endif
