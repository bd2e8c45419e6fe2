// The main screen's fixed parts and its clock.
#include "pantallaPrincipal.h"

#include "lcd.h"

namespace {

struct Elemento {
    uint16 xleft, yup, xright, ydown, width;  // box
    uint16 x, y;                              // label, double size
    const char *label;                        // nullptr: box only
};

// In drawing order.
constexpr Elemento PANTALLA[] = {
        {0, 0, 317, 237, 3, 0, 0, nullptr},           // screen frame
        {170, 30, 300, 70, 1, 178, 33, "Ajustes"},    // settings button
        {20, 85, 130, 125, 1, 79, 92, "Ppm"},         // heart rate
        {150, 85, 300, 125, 1, 275, 92, "m"},         // distance
        {40, 150, 105, 210, 1, 65, 165, "C"},         // stopwatch button
        {130, 150, 195, 210, 1, 147, 165, "cA"},      // countdown button
        {220, 150, 285, 210, 1, 245, 165, "G"},       // recorder button
};

// Offsets from the clock's x. A lone digit goes 15 pixels right of its
// leading zero, one less than the units of a two-digit value.
constexpr uint16 HORAS = 0, PRIMEROS_PUNTOS = 30, MINUTOS = 45, SEGUNDOS_PUNTOS = 75, SEGUNDOS = 90;
constexpr uint16 UNIDADES = 15;
constexpr uint8 MAYOR_DE_UNA_CIFRA = 9;

void pintarCampo(uint16 x, uint16 y, uint8 valor)
{
    if (valor > MAYOR_DE_UNA_CIFRA) {
        lcd_putint_x2(x, y, BLACK, valor);
    } else {
        lcd_puts_x2(x, y, BLACK, "0");
        lcd_putint_x2(static_cast<uint16>(x + UNIDADES), y, BLACK, valor);
    }
}

}  // namespace

void pintarPP(void)
{
    lcd_clear();
    for (const Elemento &e : PANTALLA) {
        lcd_draw_box(e.xleft, e.yup, e.xright, e.ydown, BLACK, e.width);
        if (e.label != nullptr) lcd_puts_x2(e.x, e.y, BLACK, e.label);
    }
}

void pintarRelojDigital(uint16 coor_x, uint16 coor_y, rtc_time_t rtc_time)
{
    pintarCampo(static_cast<uint16>(coor_x + HORAS), coor_y, rtc_time.hour);
    lcd_puts_x2(static_cast<uint16>(coor_x + PRIMEROS_PUNTOS), coor_y, BLACK, ":");
    pintarCampo(static_cast<uint16>(coor_x + MINUTOS), coor_y, rtc_time.min);
    lcd_puts_x2(static_cast<uint16>(coor_x + SEGUNDOS_PUNTOS), coor_y, BLACK, ":");
    pintarCampo(static_cast<uint16>(coor_x + SEGUNDOS), coor_y, rtc_time.sec);
}

void selectorPS(void)
{
    lcd_clear();
}
