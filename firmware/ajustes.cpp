// Settings screen: volume slider, time entry, step length.
#include "ajustes.h"

#include "fix_types.h"
#include "keypad.h"
#include "lcd.h"
#include "pantallaPrincipal.h"
#include "proyecto.h"
#include "teclado.h"
#include "ts.h"
#include "uda1341ts.h"

namespace {

constexpr uint16 MARCO_XRIGHT = 317;
constexpr uint16 MARCO_YDOWN = 237;
constexpr uint16 MARCO_ANCHO = 3;

// Back button "<--".
constexpr uint16 ATRAS_XLEFT = 20;
constexpr uint16 ATRAS_YUP = 20;
constexpr uint16 ATRAS_XRIGHT = 80;
constexpr uint16 ATRAS_YDOWN = 55;
constexpr uint16 ATRAS_ANCHO = 1;
constexpr uint16 ATRAS_TEXTO_X = 24;
constexpr uint16 ATRAS_TEXTO_Y = 22;

constexpr uint16 VOLUMEN_TEXTO_X = 100;
constexpr uint16 VOLUMEN_TEXTO_Y = 22;

// Volume slider: its frame, and the bar from its left end.
constexpr uint16 SLIDER_XLEFT = 20;
constexpr uint16 SLIDER_YUP = 70;
constexpr uint16 SLIDER_XRIGHT = 300;
constexpr uint16 SLIDER_YDOWN = 102;
constexpr uint16 SLIDER_ANCHO = 2;
constexpr int32 SLIDER_LARGO = SLIDER_XRIGHT - SLIDER_XLEFT;  // 280 pixels for 63 steps

constexpr uint16 HORA_TEXTO_X = 20;
constexpr uint16 HORA_TEXTO_Y = 130;

constexpr uint16 PASO_TEXTO_X = 20;
constexpr uint16 PASO_TEXTO_Y = 190;

// Touch zones with no outline on the screen: around the time, around the step length.
constexpr uint16 ZONA_HORA_XLEFT = 150;
constexpr uint16 ZONA_HORA_YUP = 115;
constexpr uint16 ZONA_HORA_XRIGHT = 300;
constexpr uint16 ZONA_HORA_YDOWN = 160;
constexpr uint16 ZONA_PASO_XLEFT = 180;
constexpr uint16 ZONA_PASO_YUP = 175;
constexpr uint16 ZONA_PASO_XRIGHT = 300;
constexpr uint16 ZONA_PASO_YDOWN = 220;

// paso in metres, a whole number of quarter metres.
constexpr double PASO_MIN = 0.25;
constexpr double PASO_MAX = 1.5;
constexpr uint8 TECLA_ACORTAR = 1;
constexpr uint8 TECLA_ALARGAR = 2;

// pintarLP: one cell per character, double size.
constexpr uint16 CELDA_X2 = 2 * LCD_CHAR_WIDTH;
constexpr double CENTESIMAS = 100.0;

static_assert(VOL_MAX * SLIDER_LARGO <= MAX_INT32, "coordToVol is exact in 32 bits");

// Strictly inside: the outline itself is not part of a zone.
bool dentro(uint16 xleft, uint16 yup, uint16 xright, uint16 ydown)
{
    return x > xleft && x < xright && y > yup && y < ydown;
}

void pintarBarra(void)
{
    lcd_draw_filled_box(SLIDER_XLEFT, SLIDER_YUP, volToCoord(volumen), SLIDER_YDOWN, BLACK);
}

void ponerVolumen(void)
{
    volumen = coordToVol(x);
    uda1341ts_setvol(volumen);
    // From one pixel inside the frame's outer edge: the bar puts that column and row back.
    lcd_draw_filled_box(SLIDER_XLEFT + 1, SLIDER_YUP + 1, SLIDER_XRIGHT - 1, SLIDER_YDOWN - 1, WHITE);
    pintarBarra();
}

}  // namespace

void pintarPAj(void)
{
    lcd_draw_box(0, 0, MARCO_XRIGHT, MARCO_YDOWN, BLACK, MARCO_ANCHO);
    lcd_draw_box(ATRAS_XLEFT, ATRAS_YUP, ATRAS_XRIGHT, ATRAS_YDOWN, BLACK, ATRAS_ANCHO);
    lcd_puts_x2(ATRAS_TEXTO_X, ATRAS_TEXTO_Y, BLACK, "<--");
    lcd_puts_x2(VOLUMEN_TEXTO_X, VOLUMEN_TEXTO_Y, BLACK, "Volumen:");
    lcd_draw_box(SLIDER_XLEFT, SLIDER_YUP, SLIDER_XRIGHT, SLIDER_YDOWN, BLACK, SLIDER_ANCHO);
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

    if (Entera == 0)
        lcd_puts_x2(x, y, BLACK, "0");
    else
        lcd_putint_x2(x, y, BLACK, Entera);
    lcd_puts_x2(static_cast<uint16>(x + CELDA_X2), y, BLACK, ".");
    if (Decimal == 0)
        lcd_puts_x2(static_cast<uint16>(x + 2 * CELDA_X2), y, BLACK, "00");
    else
        lcd_putint_x2(static_cast<uint16>(x + 2 * CELDA_X2), y, BLACK, Decimal);
}

uint16 volToCoord(uint8 vol)
{
    return static_cast<uint16>(SLIDER_LARGO * vol / VOL_MAX + SLIDER_XLEFT);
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

void selectorAj(void)
{
    if (dentro(ATRAS_XLEFT, ATRAS_YUP, ATRAS_XRIGHT, ATRAS_YDOWN))
        flagExit = TRUE;
    else if (dentro(SLIDER_XLEFT, SLIDER_YUP, SLIDER_XRIGHT, SLIDER_YDOWN))
        ponerVolumen();
    else if (dentro(ZONA_HORA_XLEFT, ZONA_HORA_YUP, ZONA_HORA_XRIGHT, ZONA_HORA_YDOWN))
        cambiarHora();
    else if (dentro(ZONA_PASO_XLEFT, ZONA_PASO_YUP, ZONA_PASO_XRIGHT, ZONA_PASO_YDOWN))
        cambiarPaso();
}

uint8 coordToVol(uint16 x)
{
    if (x < SLIDER_XLEFT)
        return VOL_MIN;
    if (x > SLIDER_XRIGHT)
        return VOL_MAX;
    return static_cast<uint8>(VOL_MAX * (x - SLIDER_XLEFT) / SLIDER_LARGO);
}

void cambiarPaso(void)
{
    fix32 aux;
    uint8 scancode;

    flagKeyPad = FALSE;  // a key from before the editor opened
    while (!flagExit) {
        if (!hayTecla())
            continue;
        scancode = keypad_getchar();
        botonKeypadPulsado(scancode);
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
        flagKeyPad = FALSE;
    }
    flagExit = FALSE;
}
