// Inputs as events: the handlers note each press as it begins, the debounce
// tick follows it through the drivers' delays and queues it whole.
#include "entradas.h"

#include "keypad.h"
#include "pbs.h"
#include "proyecto.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"
#include "timers.h"
#include "ts.h"

namespace {

// Every delay below is a whole number of ticks.
constexpr uint16 TICK_MS = 5;
constexpr uint8 ticks(uint16 ms)
{
    return static_cast<uint8>(ms / TICK_MS);
}
static_assert(KEYPAD_KEYDOWN_DELAY % TICK_MS == 0 && KEYPAD_KEYUP_DELAY % TICK_MS == 0);
static_assert(PB_KEYDOWN_DELAY % TICK_MS == 0 && PB_KEYUP_DELAY % TICK_MS == 0);
static_assert(TS_DOWN_DELAY % TICK_MS == 0 && TS_UP_DELAY % TICK_MS == 0 && TS_SETTLE_MS % TICK_MS == 0);

// Where a press of one input is. A touch is measured as ts_getpos does it:
// X, then Y, then the plates back to standby, each step settled first.
enum Fase : uint8 { LIBRE, ASENTANDO, MIDIENDO_X, MIDIENDO_Y, VOLVIENDO, ABAJO };

struct Seguimiento {
    Fase fase;
    uint8 faltan;   // ticks left in this phase
    uint16 Vx, Vy;  // raw samples of a touch
    Evento e;
};

// Released presses, oldest first; each is ready once its release debounce
// has run out.
struct Pendiente {
    Evento e;
    uint8 faltan;  // ticks of the release debounce still to go
};
constexpr uint8 COLA_MAX = 8;

Seguimiento toque, tecla, boton;
Pendiente cola[COLA_MAX];
uint8 enCola;
uint32 pulsaciones;  // presses begun since start-up
uint32 umbral;       // presses up to this number are the past
boolean tickEnMarcha;

// Field by field: a struct copy may become a call to memcpy, and the image
// has no C library.
void copiar(Evento &a, const Evento &b)
{
    a.clase = b.clase;
    a.codigo = b.codigo;
    a.x = b.x;
    a.y = b.y;
    a.cuando = b.cuando;
    a.numero = b.numero;
    a.hasta = b.hasta;
}

// The queue is changed by the tick and by the screens: the screens' side
// runs with interrupts off.
void quitar(uint8 i)
{
    for (; i + 1 < enCola; ++i) {
        copiar(cola[i].e, cola[i + 1].e);
        cola[i].faltan = cola[i + 1].faltan;
    }
    enCola--;
}

void olvidarPasado(void)
{
    uint8 i = 0;
    while (i < enCola) {
        if (cola[i].e.numero <= umbral)
            quitar(i);
        else
            i++;
    }
}

// Each flag tells whether a press of its input is ready.
void avisar(void)
{
    boolean ts = FALSE, keyPad = FALSE, pb = FALSE;
    for (uint8 i = 0; i < enCola; ++i) {
        if (cola[i].faltan != 0)
            continue;
        if (cola[i].e.clase == TOQUE)
            ts = TRUE;
        else if (cola[i].e.clase == TECLA)
            keyPad = TRUE;
        else
            pb = TRUE;
    }
    // Written only when they change: a watch on a flag sees its events alone.
    if (flagTs != ts)
        flagTs = ts;
    if (flagKeyPad != keyPad)
        flagKeyPad = keyPad;
    if (flagPb != pb)
        flagPb = pb;
}

void encolar(Seguimiento &s, uint16 soltarMs)
{
    s.e.hasta = pulsaciones;
    if (enCola == COLA_MAX)
        quitar(0);  // the oldest, which nobody reads, gives way
    copiar(cola[enCola].e, s.e);
    cola[enCola].faltan = ticks(soltarMs);
    enCola++;
    s.fase = LIBRE;
}

// A press begins. An edge while its input is followed is the same contact
// (or the touch plates back from a measurement), not a new press.
void empezar(Seguimiento &s, uint8 clase, uint16 asentarMs)
{
    if (s.fase != LIBRE)
        return;
    s.fase = ASENTANDO;
    s.e.clase = clase;
    s.e.numero = ++pulsaciones;
    s.e.cuando = centesimas;
    if (tickEnMarcha) {
        // The next tick comes at any point of its period: one more makes the
        // settle time at least asentarMs.
        s.faltan = static_cast<uint8>(ticks(asentarMs) + 1);
    } else {
        s.faltan = ticks(asentarMs);
        timer4_open_ms(isr_antirrebote, TICK_MS, TIMER_INTERVAL);
        tickEnMarcha = TRUE;
    }
}

// Keys and buttons: read once settled, queued once released.
template <uint8 (*abajo)(void), uint8 (*leer)(void), uint8 NINGUNO, uint16 SOLTAR_MS>
void seguir(Seguimiento &s)
{
    if (s.fase == ASENTANDO) {
        if (--s.faltan != 0)
            return;
        s.e.codigo = leer();
        // Let go before it settled: a bounce, not a press.
        s.fase = s.e.codigo == NINGUNO ? LIBRE : ABAJO;
    } else if (s.fase == ABAJO && !abajo()) {
        encolar(s, SOLTAR_MS);
    }
}

void seguirToque(Seguimiento &s)
{
    if (s.fase == LIBRE)
        return;
    if (s.fase == ABAJO) {
        if (!ts_pressed()) {
            ts_position(s.Vx, s.Vy, &s.e.x, &s.e.y);
            encolar(s, TS_UP_DELAY);
        }
        return;
    }
    if (--s.faltan != 0)
        return;
    s.faltan = ticks(TS_SETTLE_MS);
    switch (s.fase) {
    case ASENTANDO:
        if (!ts_pressed()) {  // lifted before it settled
            s.fase = LIBRE;
            return;
        }
        ts_measure(TS_AXIS_X);
        s.fase = MIDIENDO_X;
        break;
    case MIDIENDO_X:
        s.Vx = ts_sample();
        ts_measure(TS_AXIS_Y);
        s.fase = MIDIENDO_Y;
        break;
    case MIDIENDO_Y:
        s.Vy = ts_sample();
        ts_standby();
        s.fase = VOLVIENDO;
        break;
    default:  // standby has settled: the pen reads again
        s.fase = ABAJO;
        break;
    }
}

// The release debounces run down; TRUE while one still runs.
boolean soltando(void)
{
    boolean queda = FALSE;
    for (uint8 i = 0; i < enCola; ++i)
        if (cola[i].faltan > 0 && --cola[i].faltan > 0)
            queda = TRUE;
    return queda;
}

}  // namespace

void isr_antirrebote(void)
{
    I_ISPC = BIT_TIMER4;
    seguirToque(toque);
    seguir<keypad_pressed, keypad_scan, KEYPAD_FAILURE, KEYPAD_KEYUP_DELAY>(tecla);
    seguir<pb_pressed, pb_scan, PB_FAILURE, PB_KEYUP_DELAY>(boton);
    const boolean queda = soltando();
    avisar();
    if (!queda && toque.fase == LIBRE && tecla.fase == LIBRE && boton.fase == LIBRE) {
        timer4_close();
        tickEnMarcha = FALSE;
    }
}

void isr_ts(void)
{
    empezar(toque, TOQUE, TS_DOWN_DELAY);
    I_ISPC = BIT_TS;
}

void isr_keyPad(void)
{
    empezar(tecla, TECLA, KEYPAD_KEYDOWN_DELAY);
    I_ISPC = BIT_KEYPAD;
}

void isr_pb(void)
{
    empezar(boton, BOTON, PB_KEYDOWN_DELAY);
    EXTINTPND = BIT_LEFTPB | BIT_RIGHTPB;
    I_ISPC = BIT_PB;
}

boolean tomarEvento(uint8 clases, Evento &ev)
{
    boolean tomado = FALSE;
    INT_DISABLE
    olvidarPasado();
    for (uint8 i = 0; i < enCola; ++i) {
        if (cola[i].faltan == 0 && (clases & (1U << cola[i].e.clase))) {
            copiar(ev, cola[i].e);
            quitar(i);
            tomado = TRUE;
            break;
        }
    }
    avisar();
    INT_ENABLE
    return tomado;
}

void borrarEntradas(void)
{
    INT_DISABLE
    umbral = pulsaciones;
    olvidarPasado();
    // Nothing is left: every flag FALSE, in the start-up's order.
    flagPb = FALSE;
    flagKeyPad = FALSE;
    flagTs = FALSE;
    INT_ENABLE
}

void abrirCon(const Evento &ev)
{
    INT_DISABLE
    umbral = ev.hasta;
    olvidarPasado();
    avisar();
    INT_ENABLE
}
