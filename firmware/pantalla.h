// Screen kit: what every screen of the watch is made of. Boxes and touch
// zones, the frame, double-size texts, the two-digit fields of the clocks,
// typed numbers and their refusal, whole.hundredths values, the input flags
// of a screen, and the keypad editor loop.
#ifndef PANTALLA_H
#define PANTALLA_H

#include "common_types.h"
#include "keypad.h"
#include "lcd.h"
#include "proyecto.h"
#include "teclado.h"

struct Caja {
    uint16 xleft, yup, xright, ydown;
};
struct Punto {
    uint16 x, y;
};
struct Rotulo {
    uint16 x, y;
    const char *texto;
};

// Strictly inside: a zone is the inside of its box, the outline excluded.
bool dentro(const Caja &c, uint16 px, uint16 py);
// Outline in BLACK, sides `ancho` pixels wide.
void pintarCaja(const Caja &c, uint16 ancho = 1);
// Solid box.
void rellenar(const Caja &c, uint8 color);
// Double-size BLACK text.
void pintarRotulo(const Rotulo &r);
void pintarTexto(const Punto &p, const char *texto);
// The frame every screen has: (0, 0)-(317, 237), 3 pixels wide.
void pintarMarco(void);

// A touch zone and what a touch in it does.
struct Zona {
    Caja caja;
    void (*accion)(void);
};

// The first of `zonas` whose box (member `caja`) holds (px, py) and that
// `activa` takes; nullptr if none. A screen's touches are a table of zones
// with a handler each: `if (const Zona *z = zonaDe(ZONAS, x, y)) z->accion();`.
template <typename Z, unsigned N, typename Activa>
const Z *zonaDe(const Z (&zonas)[N], uint16 px, uint16 py, Activa activa)
{
    for (const Z &z : zonas)
        if (dentro(z.caja, px, py) && activa(z))
            return &z;
    return nullptr;
}
template <typename Z, unsigned N>
const Z *zonaDe(const Z (&zonas)[N], uint16 px, uint16 py)
{
    return zonaDe(zonas, px, py, [](const Z &) { return true; });
}

// valor (0..255) in double size from x; a lone digit gets a leading zero,
// and goes `unidades` pixels right of it.
void pintarCampo(uint16 x, uint16 y, uint8 valor, uint16 unidades);
// Where the three fields of a clock go: their x and those of the two colons,
// from the clock's x, and how far a lone digit goes right of its zero.
struct Espaciado {
    uint16 campo[3];
    uint16 puntos[2];
    uint16 unidades;
};
// a:b:c, each field as pintarCampo draws it; nothing is erased first.
void pintarTresCampos(uint16 x, uint16 y, uint8 a, uint8 b, uint8 c, const Espaciado &e);
// Every clock of the watch: hours, colons, minutes, seconds from its x. A lone
// digit goes 15 pixels right of its leading zero, one less than the units of a
// two-digit value.
constexpr Espaciado HH_MM_SS = {{0, 45, 90}, {30, 75}, 15};

// Each field of a typed time, in HH_MM_SS order: its largest value, and what a
// larger one is refused with, from RECHAZO_HH_MM_SS_X on the field's line.
struct LimiteCampo {
    uint8 maximo;
    const char *rechazo;
};
constexpr uint8 MAX_HORAS = 23, MAX_MINUTOS = 59;
inline constexpr LimiteCampo LIMITES_HH_MM_SS[] = {
        {MAX_HORAS, "Num menor de 24"},
        {MAX_MINUTOS, "Num menor de 60"},
        {MAX_MINUTOS, "Num menor de 60"},
};
constexpr uint16 RECHAZO_HH_MM_SS_X = 30;

// A digit typed into a number: the first one (digito 0) starts it, each
// further one multiplies it by ten, kept in 8 bits.
void teclearCifra(uint8 &valor, int &digito, uint8 cifra);
// A typed value refused: `texto` at (x, y) for 3 s, then the line erased
// from x to past its end (x..289, y..y + 39).
void rechazar(const char *texto, uint16 x, uint16 y);
// That line erased from x.
void borrarLineaRechazo(uint16 x, uint16 y);

// entera.centesimas in double size from x: the point right after the digits
// of entera, then the hundredths ("00" for none, a lone digit without zero).
void pintarEnteroCentesimas(uint16 x, uint16 y, int32 entera, int32 centesimas);

// A screen starts with every input flag clear: nothing pressed on another
// screen is acted on here.
void borrarEntradas(void);
// TRUE when the flag is set and its key, button or pen is still down, so a
// read finds it at once; a flag whose input is already gone is cleared, so
// that no read waits for the next press instead.
boolean hayTecla(void);
boolean hayBoton(void);
boolean hayToque(void);

// The loop of a keypad editor: until flagExit, each key read, its value put
// in scan (botonKeypadPulsado) and handed to `tecla`; flagExit cleared at
// the end. Keys pressed before it starts are not taken.
template <typename Tecla>
void editarConTeclado(Tecla tecla)
{
    flagKeyPad = FALSE;
    while (!flagExit) {
        if (!hayTecla())
            continue;
        uint8 scancode = keypad_getchar();
        botonKeypadPulsado(scancode);
        tecla();
        flagKeyPad = FALSE;
    }
    flagExit = FALSE;
}

#endif
