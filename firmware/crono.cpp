// Stopwatch screen. The reading grows by a fixed step on every running pass,
// and the passes are paced by timer 0 (centesimas): a running pass lasts
// until its step is due, and one that overran catches up by whole steps.
#include "crono.h"

#include "lcd.h"
#include "pantallaPrincipal.h"
#include "proyecto.h"
#include "timers.h"
#include "ts.h"

namespace {

struct Caja {
    uint16 xleft, yup, xright, ydown;
};

struct Punto {
    uint16 x, y;
};

constexpr Caja MARCO = {0, 0, 317, 237};
constexpr uint16 MARCO_ANCHO = 3;
constexpr uint16 ANCHO = 1;  // every other box

constexpr Caja CAJA_LECTURA = {90, 70, 240, 110};
constexpr Punto LECTURA = {100, 75};
constexpr Caja BORRADO_LECTURA = {80, 70, 250, 110};

constexpr Caja CAJA_ATRAS = {20, 20, 80, 55};
constexpr Punto TEXTO_ATRAS = {24, 22};
// The zone stops short of the box's bottom edge.
constexpr Caja ZONA_ATRAS = {20, 20, 80, 50};

constexpr Caja BOTON_INICIO = {130, 170, 190, 220};
constexpr Punto LETRA_INICIO = {150, 180};
constexpr Caja BOTON_IZQUIERDO = {100, 170, 150, 220};
constexpr Punto LETRA_IZQUIERDO = {120, 180};
constexpr Caja BOTON_DERECHO = {170, 170, 220, 220};
constexpr Punto LETRA_DERECHO = {190, 180};
constexpr Caja BORRADO_BOTONES = {100, 170, 220, 220};

constexpr Caja LINEA_VUELTA = {40, 120, 310, 150};
constexpr Punto TEXTO_VUELTA = {40, 120};
constexpr Punto NUMERO_VUELTA = {60, 120};
constexpr Punto MAS_VUELTA = {100, 120};
constexpr Punto TIEMPO_VUELTA = {120, 120};

// pintaCrono: x offsets of the fields and colons, and of a lone digit.
constexpr uint16 MINUTOS = 0, PRIMEROS_PUNTOS = 32, SEGUNDOS = 48, SEGUNDOS_PUNTOS = 80, CENTESIMAS = 96;
constexpr uint16 UNIDADES = 16;

// modo
constexpr int MODO_RESET = 0, MODO_MARCHA = 1, MODO_PAUSA = 2;

// One running pass: 9 hundredths, a 5 ms wait, then until the step is due.
constexpr uint8 CENTESIMAS_POR_PASADA = 9;
constexpr uint16 ESPERA_PASADA_MS = 5;
constexpr uint8 SEGUNDOS_POR_MINUTO = 60;

constexpr cronometro CERO = {0, 0, 0};

struct EstadoCrono {
    boolean crono;      // the reading advances
    int modo;
    int num_laps;       // number the next lap is shown with
    cronometro c;       // the reading
    cronometro aux;     // the reading at the previous lap
    cronometro calculos;
    uint32 pasos;       // steps in c since the last reset
    uint32 inicio;      // centesimas when the running time was 0 (running)
    uint32 enPausa;     // running time when paused, in hundredths
};

void caja(const Caja &b, uint16 ancho = ANCHO)
{
    lcd_draw_box(b.xleft, b.yup, b.xright, b.ydown, BLACK, ancho);
}

void borrar(const Caja &b)
{
    lcd_draw_filled_box(b.xleft, b.yup, b.xright, b.ydown, WHITE);
}

void texto(const Punto &p, const char *s)
{
    lcd_puts_x2(p.x, p.y, BLACK, s);
}

void pintarBotonesMarcha(void)
{
    caja(BOTON_IZQUIERDO);
    texto(LETRA_IZQUIERDO, "V");
    caja(BOTON_DERECHO);
    texto(LETRA_DERECHO, "S");
}

void avanzar(cronometro &c)
{
    c.miliseg = static_cast<uint8>(c.miliseg + CENTESIMAS_POR_PASADA);
    if (c.miliseg >= CENTESIMAS_POR_SEGUNDO) {
        c.seg++;
        c.miliseg = static_cast<uint8>(c.miliseg - CENTESIMAS_POR_SEGUNDO);
    }
    if (c.seg == SEGUNDOS_POR_MINUTO) {
        c.min++;  // a byte: wraps from 255 to 0
        c.seg = 0;
    }
}

// c - aux, field by field with borrows.
cronometro restar(const cronometro &c, const cronometro &aux)
{
    cronometro r;
    int prestamo = 0;
    int centesimas = c.miliseg - aux.miliseg;
    if (centesimas < 0) {
        centesimas += CENTESIMAS_POR_SEGUNDO;
        prestamo = 1;
    }
    int segundos = c.seg - aux.seg - prestamo;
    prestamo = 0;
    if (segundos < 0) {
        segundos += SEGUNDOS_POR_MINUTO;
        prestamo = 1;
    }
    r.miliseg = static_cast<uint8>(centesimas);
    r.seg = static_cast<uint8>(segundos);
    r.min = static_cast<uint8>(c.min - aux.min - prestamo);
    return r;
}

bool dentro(const Caja &z, uint16 px, uint16 py)
{
    return z.xleft < px && px < z.xright && z.yup < py && py < z.ydown;
}

// Running time so far, in hundredths.
uint32 transcurrido(const EstadoCrono &e)
{
    return centesimas - e.inicio;
}

// The steps whose time has come and that no pass took: those of a touch
// held, or of drawing the lap.
void ponerAlDia(EstadoCrono &e)
{
    while (transcurrido(e) >= (e.pasos + 1) * CENTESIMAS_POR_PASADA) {
        avanzar(e.c);
        e.pasos++;
    }
}

// One step, then the wait until it is due.
void pasadaEnMarcha(EstadoCrono &e)
{
    avanzar(e.c);
    e.pasos++;
    sw_delay_ms(ESPERA_PASADA_MS);
    while (transcurrido(e) < e.pasos * CENTESIMAS_POR_PASADA) {
    }
}

void selectorCrono(EstadoCrono &e, uint32 momento);

}  // namespace

void pintarBC(void)
{
    caja(MARCO, MARCO_ANCHO);
    caja(CAJA_LECTURA);
    caja(CAJA_ATRAS);
    texto(TEXTO_ATRAS, "<--");
    texto(LETRA_INICIO, "P");
    caja(BOTON_INICIO);
}

void pintaCrono(uint8 x, uint8 y, cronometro c)
{
    pintarCampo(static_cast<uint16>(x + MINUTOS), y, c.min, UNIDADES);
    lcd_puts_x2(static_cast<uint16>(x + PRIMEROS_PUNTOS), y, BLACK, ":");
    pintarCampo(static_cast<uint16>(x + SEGUNDOS), y, c.seg, UNIDADES);
    lcd_puts_x2(static_cast<uint16>(x + SEGUNDOS_PUNTOS), y, BLACK, ":");
    pintarCampo(static_cast<uint16>(x + CENTESIMAS), y, c.miliseg, UNIDADES);
}

void menuCrono(void)
{
    EstadoCrono e;
    e.crono = FALSE;
    e.modo = MODO_RESET;
    e.num_laps = 1;
    e.c = CERO;
    e.aux = CERO;
    e.calculos = CERO;
    e.pasos = 0;
    e.inicio = 0;
    e.enPausa = 0;
    borrarEntradas();
    abrirCentesimas();
    pintarBC();
    while (!flagExit) {
        if (e.crono)
            ponerAlDia(e);
        pintaCrono(LECTURA.x, LECTURA.y, e.c);
        if (e.crono)
            pasadaEnMarcha(e);
        if (hayToque()) {
            // A touch counts from when it was seen, not from its release.
            uint32 momento = centesimas;
            ts_getpos(&x, &y);
            selectorCrono(e, momento);
        }
    }
    cerrarCentesimas();
    while (ts_pressed()) {
    }
    sw_delay_s(1);
    flagExit = FALSE;
    // The clock is left alone: it kept the time of day while this screen ran.
}

namespace {

// Acts on the touch at (x, y), seen at `momento`; the back zone leaves
// flagTs set for the caller.
void selectorCrono(EstadoCrono &e, uint32 momento)
{
    if (dentro(ZONA_ATRAS, x, y)) {
        flagExit = TRUE;
        return;
    }
    if (e.modo == MODO_RESET) {
        if (dentro(BOTON_INICIO, x, y)) {
            e.crono = TRUE;
            e.inicio = momento;
            e.modo = MODO_MARCHA;
            borrar(BOTON_INICIO);
            pintarBotonesMarcha();
        }
    } else if (dentro(BOTON_IZQUIERDO, x, y)) {
        if (e.modo == MODO_MARCHA) {
            borrar(LINEA_VUELTA);
            texto(TEXTO_VUELTA, "V");
            lcd_putint_x2(NUMERO_VUELTA.x, NUMERO_VUELTA.y, BLACK, e.num_laps);
            e.num_laps++;
            e.calculos = restar(e.c, e.aux);
            texto(MAS_VUELTA, "+");
            pintaCrono(TIEMPO_VUELTA.x, TIEMPO_VUELTA.y, e.calculos);
            e.aux = e.c;
        } else {
            e.modo = MODO_RESET;
            e.num_laps = 1;
            e.c = CERO;
            e.aux = CERO;
            e.pasos = 0;
            borrar(BORRADO_LECTURA);
            borrar(BORRADO_BOTONES);
            borrar(LINEA_VUELTA);
            caja(BOTON_INICIO);
            caja(CAJA_LECTURA);
            texto(LETRA_INICIO, "P");
        }
    } else if (dentro(BOTON_DERECHO, x, y)) {
        if (e.modo == MODO_MARCHA) {
            e.crono = FALSE;
            e.enPausa = momento - e.inicio;
            texto(LETRA_IZQUIERDO, "D");
            texto(LETRA_DERECHO, "P");
            e.modo = MODO_PAUSA;
        } else {
            e.crono = TRUE;
            e.inicio = momento - e.enPausa;
            texto(LETRA_IZQUIERDO, "V");
            texto(LETRA_DERECHO, "S");
            e.modo = MODO_MARCHA;
        }
    }
    flagTs = FALSE;
}

}  // namespace
