// Screen kit: what every screen of the watch is made of. Boxes and touch
// zones, the frame, double-size texts, the two-digit fields of the clocks,
// typed numbers and their refusal, whole.hundredths values, the key values,
// and the loop every screen runs on.
#ifndef PANTALLA_H
#define PANTALLA_H

#include "common_types.h"
#include "entradas.h"
#include "lcd.h"
#include "proyecto.h"
#include "rtc.h"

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
// Draws hour, min and sec of rtc_time as hh:mm:ss, double size, black, from (coor_x, coor_y).
void pintarRelojDigital(uint16 coor_x, uint16 coor_y, rtc_time_t rtc_time);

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

// Key values that botonKeypadPulsado leaves in scan, besides the digits 0 to 9.
#define TECLA_SALIR     (10)  // leave the current screen or editor
#define TECLA_CONFIRMAR (11)  // confirm the field being typed, go to the next
#define TECLA_BORRAR    (12)  // clear the entry, start again from its first field
// scan at start-up, and on entering a keypad screen: a key with no value
// repeats the previous key of its own screen only, and before any acts as
// this.
#define SCAN_INICIAL (0)

// Sets scan to the key value of scan code scane; codes without one leave scan alone.
void botonKeypadPulsado(uint8 scane);

// A press of `clases` waits: read from the flags, so that an idle loop only
// reads memory.
inline boolean hayEntradas(uint8 clases)
{
    return ((clases & TOQUES) && flagTs) || ((clases & TECLAS) && flagKeyPad) || ((clases & BOTONES) && flagPb);
}
// Takes the next press of `clases` (tomarEvento), FALSE if none waits; a
// touch leaves its position in x and y, a key its value in scan.
boolean tomarEntrada(uint8 clases, Evento &ev);
// Waits for the next press of `clases`; the others stay queued. Until one
// waits it spins on its flags alone, which the board can sleep through.
inline void esperarEntrada(uint8 clases, Evento &ev)
{
    do {
        while (!hayEntradas(clases)) {
        }
    } while (!tomarEntrada(clases, ev));
}

// The loop every screen runs on: until flagExit, one pass of `pasada`, then
// every press of `clases` that waits, each handed to `actuar` as
// tomarEntrada leaves it; flagExit cleared at the end. A touch goes to the
// screen's zones from actuar (zonaDe).
template <typename Pasada, typename Actuar>
void correrPantalla(uint8 clases, Pasada pasada, Actuar actuar)
{
    Evento ev;
    while (!flagExit) {
        pasada();
        while (!flagExit && tomarEntrada(clases, ev))
            actuar(ev);
    }
    flagExit = FALSE;
}

// The same loop for a screen with no work of its own between presses: it
// waits for each one.
template <typename Actuar>
void correrPantalla(uint8 clases, Actuar actuar)
{
    Evento ev;
    while (!flagExit) {
        esperarEntrada(clases, ev);
        actuar(ev);
    }
    flagExit = FALSE;
}

// A keypad editor on that loop: each key's value in scan, handed to `tecla`,
// until flagExit. Touches made meanwhile are dropped at the end.
template <typename Tecla>
void editarConTeclado(Tecla tecla)
{
    scan = SCAN_INICIAL;
    correrPantalla(TECLAS, [&](const Evento &) { tecla(); });
    borrarEntradas();
}

#endif
