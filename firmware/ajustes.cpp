// Settings screen: volume slider, time entry, step length.
#include "ajustes.h"

#include "fix_types.h"
#include "lcd.h"
#include "pantalla.h"
#include "pantallaPrincipal.h"
#include "proyecto.h"
#include "teclado.h"
#include "ts.h"
#include "uda1341ts.h"

namespace {

constexpr Caja ATRAS = {20, 20, 80, 55};  // "<--"
constexpr Rotulo TEXTO_ATRAS = {24, 22, "<--"};
constexpr Rotulo TITULO_VOLUMEN = {100, 22, "Volumen:"};

// Volume slider: its frame, and the bar from its left end.
constexpr Caja SLIDER = {20, 70, 300, 102};
constexpr uint16 SLIDER_ANCHO = 2;
constexpr int32 SLIDER_LARGO = SLIDER.xright - SLIDER.xleft;  // 280 pixels for 63 steps
// From one pixel inside the frame's outer edge: the bar puts that column and row back.
constexpr Caja DENTRO_SLIDER = {SLIDER.xleft + 1, SLIDER.yup + 1, SLIDER.xright - 1, SLIDER.ydown - 1};

constexpr uint16 HORA_TEXTO_X = 20;
constexpr uint16 HORA_TEXTO_Y = 130;

constexpr uint16 PASO_TEXTO_X = 20;
constexpr uint16 PASO_TEXTO_Y = 190;

// Touch zones with no outline on the screen: around the time, around the step length.
constexpr Caja ZONA_HORA = {150, 115, 300, 160};
constexpr Caja ZONA_PASO = {180, 175, 300, 220};

// paso in metres, a whole number of quarter metres.
constexpr double PASO_MIN = 0.25;
constexpr double PASO_MAX = 1.5;
constexpr uint8 TECLA_ACORTAR = 1;
constexpr uint8 TECLA_ALARGAR = 2;

constexpr double CENTESIMAS = 100.0;

static_assert(VOL_MAX * SLIDER_LARGO <= MAX_INT32, "coordToVol is exact in 32 bits");

void pintarBarra(void)
{
    lcd_draw_filled_box(SLIDER.xleft, SLIDER.yup, volToCoord(volumen), SLIDER.ydown, BLACK);
}

// The zones' handlers.
void salirAjustes(void)
{
    flagExit = TRUE;
}

void ponerVolumen(void)
{
    volumen = coordToVol(x);
    uda1341ts_setvol(volumen);
    rellenar(DENTRO_SLIDER, WHITE);
    pintarBarra();
}

// Tested in this order.
constexpr Zona ZONAS[] = {
        {ATRAS, salirAjustes},
        {SLIDER, ponerVolumen},
        {ZONA_HORA, cambiarHora},
        {ZONA_PASO, cambiarPaso},
};

}  // namespace

void pintarPAj(void)
{
    pintarMarco();
    pintarCaja(ATRAS);
    pintarRotulo(TEXTO_ATRAS);
    pintarRotulo(TITULO_VOLUMEN);
    pintarCaja(SLIDER, SLIDER_ANCHO);
    pintarBarra();
    lcd_puts(HORA_TEXTO_X, HORA_TEXTO_Y, BLACK, "Cambiar Hora:");
    // As the main loop last read it: it stands still while this screen runs.
    pintarRelojDigital(HORA_AJ_X, HORA_AJ_Y, hora);
    lcd_puts(PASO_TEXTO_X, PASO_TEXTO_Y, BLACK, "Cambiar long. paso:");
    pintarLP(PASO_X, PASO_Y, paso);
}

void pintarLP(uint16 x, uint16 y, double numero)
{
    int32 Entera = static_cast<int32>(numero);
    int32 Decimal = static_cast<int32>((numero - Entera) * CENTESIMAS);
    pintarEnteroCentesimas(x, y, Entera, Decimal);
}

uint16 volToCoord(uint8 vol)
{
    return static_cast<uint16>(SLIDER_LARGO * vol / VOL_MAX + SLIDER.xleft);
}

void menuAjustes(void)
{
    borrarEntradas();
    pintarPAj();
    while (!flagExit) {
        if (hayToque()) {
            ts_getpos(&x, &y);
            selectorAj();
            // Touches made while an editor ran are dropped here.
            flagTs = FALSE;
        }
    }
    flagExit = FALSE;
}

// Out of line: the stack check names the targets of its handler call by it.
[[gnu::noinline]] void selectorAj(void)
{
    if (const Zona *z = zonaDe(ZONAS, x, y))
        z->accion();
}

uint8 coordToVol(uint16 x)
{
    if (x < SLIDER.xleft)
        return VOL_MIN;
    if (x > SLIDER.xright)
        return VOL_MAX;
    return static_cast<uint8>(VOL_MAX * (x - SLIDER.xleft) / SLIDER_LARGO);
}

void cambiarPaso(void)
{
    fix32 aux;  // the step length in quarter metres
    editarConTeclado([&] {
        if (scan == TECLA_SALIR) {
            flagExit = TRUE;
        } else if (scan == TECLA_ACORTAR && paso > PASO_MIN) {
            aux = TOFIX(fix32, paso, QM) - 1;
            paso = TOFLT(aux, QM);
        } else if (scan == TECLA_ALARGAR && paso < PASO_MAX) {
            aux = TOFIX(fix32, paso, QM) + 1;
            paso = TOFLT(aux, QM);
        }
        // Also after a key that changed nothing, the leaving key included.
        pintarLP(PASO_X, PASO_Y, paso);
    });
}
