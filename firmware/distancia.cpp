// Distance counter of the main screen.
#include "distancia.h"

#include "lcd.h"
#include "pantalla.h"
#include "proyecto.h"

namespace {

constexpr int32 MAX_METROS = 9999;   // four digits of whole metres at most
constexpr uint16 DESBORDE_X = 176;   // ends where a four-digit readout ends
constexpr double CENTESIMAS = 100.0;

}  // namespace

fix32 actualizarDistancia(fix32 distancia_total)
{
    const fix32 longitud_paso_punto_fijo = TOFIX(fix32, paso, QM);
    return FADD(distancia_total, longitud_paso_punto_fijo);
}

void separarPartes(double numero)
{
    parteEntera = static_cast<int32>(numero);
    parteDecimal = static_cast<int32>((numero - parteEntera) * CENTESIMAS);
}

void pintarCuentaKilometros(void)
{
    if (parteEntera > MAX_METROS) {
        lcd_puts_x2(DESBORDE_X, DISTANCIA_Y, BLACK, "9999.9");
        return;
    }
    pintarEnteroCentesimas(DISTANCIA_X, DISTANCIA_Y, parteEntera, parteDecimal);
}
