// Stopwatch screen. The reading grows by a fixed step on every running pass,
// and the passes are paced by timer 0 (centesimas): a running pass lasts
// until its step is due, and one that overran catches up by whole steps.
// Touches act at the moment they began: a start, a lap or a pause counts
// from the press, however long it was held.
#include "crono.h"

#include "lcd.h"
#include "pantalla.h"
#include "proyecto.h"
#include "timers.h"
#include "ts.h"

namespace {

constexpr Caja CAJA_LECTURA = {90, 70, 240, 110};
constexpr Punto LECTURA = {100, 75};
constexpr Caja BORRADO_LECTURA = {80, 70, 250, 110};

constexpr Caja CAJA_ATRAS = {20, 20, 80, 55};
constexpr Rotulo TEXTO_ATRAS = {24, 22, "<--"};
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
// A lap number of three digits or more moves "+" and the lap time right by
// its further digits.
constexpr uint16 CIFRAS_VUELTA = 2;
constexpr int DECIMAL = 10;
constexpr uint16 CELDA_X2 = 2 * LCD_CHAR_WIDTH;

// Minutes, colons, seconds, hundredths, 16 pixels a character.
constexpr Espaciado CRONO = {{0, 48, 96}, {32, 80}, 16};

// modo
constexpr int MODO_RESET = 0, MODO_MARCHA = 1, MODO_PAUSA = 2;

// One running pass: 9 hundredths, a 5 ms wait, then until the step is due.
constexpr uint8 CENTESIMAS_POR_PASADA = 9;
constexpr uint16 ESPERA_PASADA_MS = 5;
constexpr uint8 SEGUNDOS_POR_MINUTO = 60;
constexpr uint32 CENTESIMAS_POR_MINUTO = SEGUNDOS_POR_MINUTO * CENTESIMAS_POR_SEGUNDO;
// The minutes have two digits: the reading wraps at 100 minutes, 99:59:99
// is followed by 00:00:08.
constexpr uint8 MINUTOS_LECTURA = 100;
constexpr uint32 CENTESIMAS_LECTURA = MINUTOS_LECTURA * CENTESIMAS_POR_MINUTO;

constexpr cronometro CERO = {0, 0, 0};

struct EstadoCrono {
    boolean crono;      // the reading advances
    int modo;
    int num_laps;       // number the next lap is shown with
    cronometro c;       // the reading
    cronometro aux;     // the reading at the previous lap
    cronometro calculos;
    uint32 pasos;       // steps since the last reset: c shows them
    uint32 inicio;      // centesimas when the running time was 0 (running)
    uint32 enPausa;     // running time when paused, in hundredths
};

// The letters of the left and the right button.
void pintarLetras(const char *izquierda, const char *derecha)
{
    pintarTexto(LETRA_IZQUIERDO, izquierda);
    pintarTexto(LETRA_DERECHO, derecha);
}

// c for a count of steps, 9 hundredths each.
void lecturaDe(uint32 pasos, cronometro &c)
{
    const uint32 total = pasos * CENTESIMAS_POR_PASADA % CENTESIMAS_LECTURA;
    c.miliseg = static_cast<uint8>(total % CENTESIMAS_POR_SEGUNDO);
    c.seg = static_cast<uint8>(total / CENTESIMAS_POR_SEGUNDO % SEGUNDOS_POR_MINUTO);
    c.min = static_cast<uint8>(total / CENTESIMAS_POR_MINUTO);
}

// Field by field: a struct copy of three bytes may become a call to memcpy,
// and the image has no C library.
void copiar(cronometro &a, const cronometro &b)
{
    a.min = b.min;
    a.seg = b.seg;
    a.miliseg = b.miliseg;
}

// c - aux, field by field with borrows.
cronometro restar(const cronometro &c, const cronometro &aux)
{
    cronometro r;
    int prestamo = 0;
    int cc = c.miliseg - aux.miliseg;
    if (cc < 0) {
        cc += CENTESIMAS_POR_SEGUNDO;
        prestamo = 1;
    }
    int ss = c.seg - aux.seg - prestamo;
    prestamo = 0;
    if (ss < 0) {
        ss += SEGUNDOS_POR_MINUTO;
        prestamo = 1;
    }
    int mm = c.min - aux.min - prestamo;
    if (mm < 0)  // the reading wrapped since the lap before
        mm += MINUTOS_LECTURA;
    r.miliseg = static_cast<uint8>(cc);
    r.seg = static_cast<uint8>(ss);
    r.min = static_cast<uint8>(mm);
    return r;
}

// Running time so far, in hundredths.
int32 transcurrido(const EstadoCrono &e)
{
    return static_cast<int32>(centesimas - e.inicio);
}

// The running time at a press that began at centesimas `momento`: the
// hundredth it began in counts as run, so a reading is never early.
uint32 tiempoEn(const EstadoCrono &e, uint32 momento)
{
    return momento + 1 - e.inicio;
}

void ponerPasos(EstadoCrono &e, uint32 pasos)
{
    e.pasos = pasos;
    lecturaDe(pasos, e.c);
}

// The steps whose time has come and that no pass took: those of drawing
// the lap, or of the touch's debounce.
void ponerAlDia(EstadoCrono &e)
{
    uint32 pasos = e.pasos;
    while (transcurrido(e) >= static_cast<int32>((pasos + 1) * CENTESIMAS_POR_PASADA))
        pasos++;
    ponerPasos(e, pasos);
}

// One step, then the wait until it is due.
void pasadaEnMarcha(EstadoCrono &e)
{
    ponerPasos(e, e.pasos + 1);
    sw_delay_ms(ESPERA_PASADA_MS);
    while (transcurrido(e) < static_cast<int32>(e.pasos * CENTESIMAS_POR_PASADA)) {
    }
}

// Out of line: the stack check names the targets of its handler call by it.
[[gnu::noinline]] void selectorCrono(EstadoCrono &e, uint32 momento);

}  // namespace

void pintarBC(void)
{
    pintarMarco();
    pintarCaja(CAJA_LECTURA);
    pintarCaja(CAJA_ATRAS);
    pintarRotulo(TEXTO_ATRAS);
    pintarTexto(LETRA_INICIO, "P");
    pintarCaja(BOTON_INICIO);
}

void pintaCrono(uint8 x, uint8 y, cronometro c)
{
    pintarTresCampos(x, y, c.min, c.seg, c.miliseg, CRONO);
}

void menuCrono(void)
{
    // Field by field: an initializer would become a call to memset, and the
    // image has no C library.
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
    abrirCentesimas();
    pintarBC();
    correrPantalla(
            TOQUES,
            [&] {
                if (e.crono)
                    ponerAlDia(e);
                pintaCrono(LECTURA.x, LECTURA.y, e.c);
                if (e.crono)
                    pasadaEnMarcha(e);
            },
            [&](const Evento &ev) { selectorCrono(e, ev.cuando); });
    cerrarCentesimas();
    while (ts_pressed()) {
    }
    sw_delay_s(1);
    // The clock is left alone: it kept the time of day while this screen ran.
}

namespace {

// The touch zones' handlers, each given the moment the touch began.
void salirCrono(EstadoCrono &, uint32)
{
    flagExit = TRUE;
}

void arrancarCrono(EstadoCrono &e, uint32 momento)
{
    e.crono = TRUE;
    e.inicio = momento + 1;  // the hundredth the press began in is not a whole one
    e.modo = MODO_MARCHA;
    rellenar(BOTON_INICIO, WHITE);
    pintarCaja(BOTON_IZQUIERDO);
    pintarTexto(LETRA_IZQUIERDO, "V");
    pintarCaja(BOTON_DERECHO);
    pintarTexto(LETRA_DERECHO, "S");
}

// The lap at the reading of its press.
void tomarVuelta(EstadoCrono &e, uint32 momento)
{
    cronometro vuelta;
    lecturaDe(tiempoEn(e, momento) / CENTESIMAS_POR_PASADA, vuelta);
    rellenar(LINEA_VUELTA, WHITE);
    pintarTexto(TEXTO_VUELTA, "V");
    lcd_putint_x2(NUMERO_VUELTA.x, NUMERO_VUELTA.y, BLACK, e.num_laps);
    uint16 cifras = 1;
    for (int resto = e.num_laps / DECIMAL; resto > 0; resto /= DECIMAL)
        cifras++;
    const uint16 dx = cifras > CIFRAS_VUELTA ? static_cast<uint16>((cifras - CIFRAS_VUELTA) * CELDA_X2) : 0;
    e.num_laps++;
    e.calculos = restar(vuelta, e.aux);
    pintarTexto({static_cast<uint16>(MAS_VUELTA.x + dx), MAS_VUELTA.y}, "+");
    pintaCrono(static_cast<uint8>(TIEMPO_VUELTA.x + dx), TIEMPO_VUELTA.y, e.calculos);
    copiar(e.aux, vuelta);
}

void ponerACero(EstadoCrono &e, uint32)
{
    e.modo = MODO_RESET;
    e.num_laps = 1;
    ponerPasos(e, 0);
    e.aux = CERO;
    rellenar(BORRADO_LECTURA, WHITE);
    rellenar(BORRADO_BOTONES, WHITE);
    rellenar(LINEA_VUELTA, WHITE);
    pintarCaja(BOTON_INICIO);
    pintarCaja(CAJA_LECTURA);
    pintarTexto(LETRA_INICIO, "P");
}

// The reading stops at its press.
void pausarCrono(EstadoCrono &e, uint32 momento)
{
    e.crono = FALSE;
    e.enPausa = tiempoEn(e, momento);
    ponerPasos(e, e.enPausa / CENTESIMAS_POR_PASADA);
    pintarLetras("D", "P");
    e.modo = MODO_PAUSA;
}

void reanudarCrono(EstadoCrono &e, uint32 momento)
{
    e.crono = TRUE;
    e.inicio = momento + 1 - e.enPausa;
    pintarLetras("V", "S");
    e.modo = MODO_MARCHA;
}

// The zones, each active in some modes, tested in this order.
constexpr int EN_RESET = 1 << MODO_RESET, EN_MARCHA = 1 << MODO_MARCHA, EN_PAUSA = 1 << MODO_PAUSA;
constexpr int SIEMPRE = EN_RESET | EN_MARCHA | EN_PAUSA;
struct ZonaCrono {
    Caja caja;
    int modos;
    void (*accion)(EstadoCrono &e, uint32 momento);
};
constexpr ZonaCrono ZONAS[] = {
        {ZONA_ATRAS, SIEMPRE, salirCrono},
        {BOTON_INICIO, EN_RESET, arrancarCrono},
        {BOTON_IZQUIERDO, EN_MARCHA, tomarVuelta},
        {BOTON_IZQUIERDO, EN_PAUSA, ponerACero},
        {BOTON_DERECHO, EN_MARCHA, pausarCrono},
        {BOTON_DERECHO, EN_PAUSA, reanudarCrono},
};

// Acts on the touch at (x, y), begun at `momento`.
void selectorCrono(EstadoCrono &e, uint32 momento)
{
    const ZonaCrono *z = zonaDe(ZONAS, x, y, [&](const ZonaCrono &zona) { return (zona.modos & (1 << e.modo)) != 0; });
    if (z)
        z->accion(e, momento);
}

}  // namespace
