// Distance counter of the main screen.
#include "distancia.h"

#include "lcd.h"
#include "proyecto.h"

namespace {

constexpr uint16 CELDA_X2 = 16;          // width of a double-size character
constexpr int32 MAX_CIFRAS_EXTRA = 3;    // four digits of whole metres at most
constexpr uint16 DESBORDE_X = 176;       // ends where a four-digit readout ends
constexpr uint16 COLUMNA_PUNTO = DISTANCIA_X / CELDA_X2 + 1;  // cell of "." after one digit

}  // namespace

fix32 actualizarDistancia(fix32 distancia_total)
{
    const fix32 longitud_paso_punto_fijo = TOFIX(fix32, paso, QM);
    return FADD(distancia_total, longitud_paso_punto_fijo);
}

void separarPartes(double numero)
{
    parteEntera = static_cast<int32>(numero);
    parteDecimal = static_cast<int32>((numero - parteEntera) * 100.0);
}

void pintarCuentaKilometros(void)
{
    int32 cont = 0;
    for (int32 aux = parteEntera / 10; aux > 0; aux /= 10) cont++;

    if (cont > MAX_CIFRAS_EXTRA) {
        lcd_puts_x2(DESBORDE_X, DISTANCIA_Y, BLACK, "9999.9");
        return;
    }
    lcd_putint_x2(DISTANCIA_X, DISTANCIA_Y, BLACK, parteEntera);
    const uint16 punto_x = static_cast<uint16>((cont + COLUMNA_PUNTO) * CELDA_X2);
    lcd_puts_x2(punto_x, DISTANCIA_Y, BLACK, ".");
    const uint16 decimales_x = static_cast<uint16>(punto_x + CELDA_X2);
    if (parteDecimal == 0)
        lcd_puts_x2(decimales_x, DISTANCIA_Y, BLACK, "00");
    else
        lcd_putint_x2(decimales_x, DISTANCIA_Y, BLACK, parteDecimal);
}
