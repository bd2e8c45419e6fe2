// The main screen: its fixed parts, its clock and the buttons that open the
// other screens. The loop that runs it is main's (proyecto.cpp).
#include "pantallaPrincipal.h"

#include "lcd.h"
#include "pantalla.h"
#include "proyecto.h"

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
constexpr Zona BOTONES[] = {
        {BOTON_CRONO, menuCrono},
        {BOTON_CUENTA_ATRAS, menuCuentaAtras},
        {BOTON_GRABADORA, menuGrabadora},
        {BOTON_AJUSTES, menuAjustes},
};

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

void pintarRelojDigital(uint16 coor_x, uint16 coor_y, rtc_time_t rtc_time)
{
    pintarTresCampos(coor_x, coor_y, rtc_time.hour, rtc_time.min, rtc_time.sec, HH_MM_SS);
}

void selectorPS(void)
{
    lcd_clear();
    if (const Zona *b = zonaDe(BOTONES, x, y))
        b->accion();
}
