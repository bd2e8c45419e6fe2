// The main screen: its fixed parts, its clock and the buttons that open the
// other screens. The loop that runs it is main's (proyecto.cpp).
#include "pantallaPrincipal.h"

#include "lcd.h"
#include "proyecto.h"

namespace {

struct Caja {
    uint16 xleft, yup, xright, ydown;
};

constexpr Caja MARCO = {0, 0, 317, 237};
constexpr Caja BOTON_AJUSTES = {170, 30, 300, 70};
constexpr Caja CAJA_PPM = {20, 85, 130, 125};
constexpr Caja CAJA_DISTANCIA = {150, 85, 300, 125};
constexpr Caja BOTON_CRONO = {40, 150, 105, 210};
constexpr Caja BOTON_CUENTA_ATRAS = {130, 150, 195, 210};
constexpr Caja BOTON_GRABADORA = {220, 150, 285, 210};

constexpr uint16 ANCHO_MARCO = 3;
constexpr uint16 ANCHO_CAJA = 1;

struct Elemento {
    Caja caja;
    uint16 width;
    uint16 x, y;        // label, double size
    const char *label;  // nullptr: box only
};

// In drawing order.
constexpr Elemento PANTALLA[] = {
        {MARCO, ANCHO_MARCO, 0, 0, nullptr},
        {BOTON_AJUSTES, ANCHO_CAJA, 178, 33, "Ajustes"},
        {CAJA_PPM, ANCHO_CAJA, 79, 92, "Ppm"},
        {CAJA_DISTANCIA, ANCHO_CAJA, 275, 92, "m"},
        {BOTON_CRONO, ANCHO_CAJA, 65, 165, "C"},
        {BOTON_CUENTA_ATRAS, ANCHO_CAJA, 147, 165, "cA"},
        {BOTON_GRABADORA, ANCHO_CAJA, 245, 165, "G"},
};

// Offsets from the clock's x. A lone digit goes 15 pixels right of its
// leading zero, one less than the units of a two-digit value.
constexpr uint16 HORAS = 0, PRIMEROS_PUNTOS = 30, MINUTOS = 45, SEGUNDOS_PUNTOS = 75, SEGUNDOS = 90;
constexpr uint16 UNIDADES = 15;

struct Boton {
    Caja caja;
    void (*menu)(void);
};

// Tested in this order; the first zone that holds the touch wins.
constexpr Boton BOTONES[] = {
        {BOTON_CRONO, menuCrono},
        {BOTON_CUENTA_ATRAS, menuCuentaAtras},
        {BOTON_GRABADORA, menuGrabadora},
        {BOTON_AJUSTES, menuAjustes},
};

// Strict: the inside of the box pintarPP draws, its outline excluded.
bool dentro(const Caja &c, uint16 px, uint16 py)
{
    return c.xleft < px && px < c.xright && c.yup < py && py < c.ydown;
}

}  // namespace

constexpr uint8 MAYOR_DE_UNA_CIFRA = 9;

void pintarCampo(uint16 x, uint16 y, uint8 valor, uint16 unidades)
{
    if (valor > MAYOR_DE_UNA_CIFRA) {
        lcd_putint_x2(x, y, BLACK, valor);
    } else {
        lcd_puts_x2(x, y, BLACK, "0");
        lcd_putint_x2(static_cast<uint16>(x + unidades), y, BLACK, valor);
    }
}

void pintarPP(void)
{
    lcd_clear();
    for (const Elemento &e : PANTALLA) {
        lcd_draw_box(e.caja.xleft, e.caja.yup, e.caja.xright, e.caja.ydown, BLACK, e.width);
        if (e.label != nullptr) lcd_puts_x2(e.x, e.y, BLACK, e.label);
    }
}

void pintarRelojDigital(uint16 coor_x, uint16 coor_y, rtc_time_t rtc_time)
{
    pintarCampo(static_cast<uint16>(coor_x + HORAS), coor_y, rtc_time.hour, UNIDADES);
    lcd_puts_x2(static_cast<uint16>(coor_x + PRIMEROS_PUNTOS), coor_y, BLACK, ":");
    pintarCampo(static_cast<uint16>(coor_x + MINUTOS), coor_y, rtc_time.min, UNIDADES);
    lcd_puts_x2(static_cast<uint16>(coor_x + SEGUNDOS_PUNTOS), coor_y, BLACK, ":");
    pintarCampo(static_cast<uint16>(coor_x + SEGUNDOS), coor_y, rtc_time.sec, UNIDADES);
}

void selectorPS(void)
{
    lcd_clear();
    for (const Boton &b : BOTONES) {
        if (dentro(b.caja, x, y)) {
            b.menu();
            return;
        }
    }
}
