// The main screen: its fixed parts, its clock, the heart-rate readout, the
// distance and the buttons that open the other screens.
#include "pantallaPrincipal.h"

#include "ajustes.h"
#include "crono.h"
#include "cuentaAtras.h"
#include "distancia.h"
#include "fix_types.h"
#include "grabadora.h"
#include "lcd.h"
#include "leds.h"
#include "pantalla.h"
#include "proyecto.h"
#include "timers.h"
#include "ts.h"

namespace {

constexpr Caja BOTON_AJUSTES = {170, 30, 300, 70};
constexpr Caja CAJA_PPM = {20, 85, 130, 125};
constexpr Caja CAJA_DISTANCIA = {150, 85, 300, 125};
constexpr Caja BOTON_CRONO = {40, 150, 105, 210};
constexpr Caja BOTON_CUENTA_ATRAS = {130, 150, 195, 210};
constexpr Caja BOTON_GRABADORA = {220, 150, 285, 210};

// The boxes after the frame, in drawing order, each with its label.
struct Elemento {
    Caja caja;
    Rotulo rotulo;
};
constexpr Elemento PANTALLA[] = {
        {BOTON_AJUSTES, {178, 33, "Ajustes"}},
        {CAJA_PPM, {79, 92, "Ppm"}},
        {CAJA_DISTANCIA, {275, 92, "m"}},
        {BOTON_CRONO, {65, 165, "C"}},
        {BOTON_CUENTA_ATRAS, {147, 165, "cA"}},
        {BOTON_GRABADORA, {245, 165, "G"}},
};

// The zones that open a screen, tested in this order.
constexpr Zona BOTONES_PANTALLAS[] = {
        {BOTON_CRONO, menuCrono},
        {BOTON_CUENTA_ATRAS, menuCuentaAtras},
        {BOTON_GRABADORA, menuGrabadora},
        {BOTON_AJUSTES, menuAjustes},
};

// Where the clock and the heart-rate readout go.
constexpr Punto RELOJ = {19, 32};
constexpr Caja AREA_PPM = {21, 86, 77, 124};
constexpr Punto PPM = {25, 92};
constexpr int32 PPM_PROVISIONAL = 30;  // shown until the first readout

// The readout shows beats per minute from the beats of five seconds.
constexpr uint8 PERIODO_PPM = 5;
constexpr uint16 FACTOR_PPM = 60 / PERIODO_PPM;
// No second seen yet: the first pass only notes the clock's.
constexpr uint8 NINGUN_SEGUNDO = 60;
constexpr uint8 SEGUNDO_ANTES_DEL_ARRANQUE = 59;

constexpr uint16 PAUSA_VUELTA_S = 1;  // after another screen, before the redraw

// What the main screen keeps while it runs, and across the other screens.
struct EstadoPrincipal {
    double distancia;  // metres walked since start-up
    uint16 latidos;    // beats of the window in progress
    // The clock's seconds at the last pass, or NINGUN_SEGUNDO.
    uint8 pintar;
    // The window in progress began at a readout second: it is a full one.
    boolean lat;
};

void borrarPpm(void)
{
    rellenar(AREA_PPM, WHITE);
}

// One pass: the clock, the readout at every fifth second, the beats and the
// steps that came.
void pasadaPrincipal(EstadoPrincipal &p)
{
    rtc_gettime(&hora);
    pintarRelojDigital(RELOJ.x, RELOJ.y, hora);

    // At every second that is a multiple of five a window ends and the next
    // begins; a window is shown only if this screen saw it begin, so every
    // rate shown covers five whole seconds.
    if (hora.sec != p.pintar) {
        if (p.pintar != NINGUN_SEGUNDO && hora.sec % PERIODO_PPM == 0) {
            if (p.lat) {
                borrarPpm();
                p.latidos = static_cast<uint16>(p.latidos * FACTOR_PPM);
                lcd_putint_x2(PPM.x, PPM.y, BLACK, p.latidos);
            }
            p.latidos = 0;
            p.lat = TRUE;
        }
        p.pintar = hora.sec;
    }

    if (newBeat) {
        newBeat = FALSE;
        led_toggle(LEFT_LED);
        p.latidos++;
    }

    if (newStep) {
        newStep = FALSE;
        led_toggle(RIGHT_LED);
        p.distancia = TOFLT(actualizarDistancia(TOFIX(fix32, p.distancia, QM)), QM);
        separarPartes(p.distancia);
        pintarCuentaKilometros();
    }
}

}  // namespace

void pintarPP(void)
{
    lcd_clear();
    pintarMarco();
    for (const Elemento &e : PANTALLA) {
        pintarCaja(e.caja);
        pintarRotulo(e.rotulo);
    }
}

void selectorPS(void)
{
    lcd_clear();
    if (const Zona *b = zonaDe(BOTONES_PANTALLAS, x, y))
        b->accion();
}

void menuPrincipal(void)
{
    EstadoPrincipal p;
    p.distancia = 0.0;
    p.latidos = 0;
    // The second before 12:00:00, so that a first pass still at 00 takes it
    // as a readout second and shows the (empty) count at once.
    p.pintar = SEGUNDO_ANTES_DEL_ARRANQUE;
    p.lat = TRUE;
    parteEntera = 0;
    parteDecimal = 0;

    for (;;) {
        pintarPP();
        borrarPpm();
        lcd_putint_x2(PPM.x, PPM.y, BLACK, PPM_PROVISIONAL);
        correrPantalla(TOQUES, [&] { pasadaPrincipal(p); }, [](const Evento &ev) {
            abrirCon(ev);
            selectorPS();
            // Whatever the screen did: every touch ends in a full redraw.
            flagExit = TRUE;
        });
        while (ts_pressed()) {
        }
        sw_delay_s(PAUSA_VUELTA_S);
        borrarEntradas();
        // The window in progress lost the beats of the visit: the next one
        // starts at the first readout second the redrawn screen sees.
        p.latidos = 0;
        p.lat = FALSE;
        p.pintar = NINGUN_SEGUNDO;
    }
}
