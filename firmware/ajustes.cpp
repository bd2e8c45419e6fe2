// Settings screen: volume slider, the time entry, step length.
#include "ajustes.h"

#include "fix_types.h"
#include "lcd.h"
#include "pantalla.h"
#include "proyecto.h"
#include "rtc.h"
#include "timers.h"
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

// The clock of the settings screen, which the time entry types over.
constexpr uint16 HORA_AJ_X = 164, HORA_AJ_Y = 123;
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

// Fields of the time entry, as cambiarHora's mode numbers them.
enum Campo { HORAS = 0, MINUTOS = 1, SEGUNDOS = 2 };

// Left edge of each field, where pintarRelojDigital puts it.
constexpr uint16 campoX[] = {HORA_AJ_X + HH_MM_SS.campo[HORAS], HORA_AJ_X + HH_MM_SS.campo[MINUTOS],
                             HORA_AJ_X + HH_MM_SS.campo[SEGUNDOS]};
// A value 0 to 9 is typed 16 pixels right of its field's left edge.
constexpr uint16 UNIDADES_DX = 16;
constexpr uint8 MAX_UNA_CIFRA = 9;

// The line is cleared from the time's label on before the message.
constexpr uint16 LINEA_XLEFT = 20;

// Cleared before "ACT" is shown.
constexpr uint16 AREA_HORA_XLEFT = 150;
constexpr uint16 AREA_HORA_YUP = 125;
constexpr uint16 AREA_HORA_XRIGHT = 300;
constexpr uint16 AREA_HORA_YDOWN = 170;
constexpr uint16 ACTUALIZADA_S = 2;

void pintarHueco(int mode)
{
    lcd_puts_x2(campoX[mode], HORA_AJ_Y, BLACK, "__");
}

void pintarValor(int mode, uint8 valor)
{
    uint16 xc = valor > MAX_UNA_CIFRA ? campoX[mode] : static_cast<uint16>(campoX[mode] + UNIDADES_DX);
    lcd_putint_x2(xc, HORA_AJ_Y, BLACK, valor);
}

// A confirmed value of one digit gets its leading zero.
void pintarCero(int mode, uint8 valor)
{
    if (valor <= MAX_UNA_CIFRA)
        lcd_puts_x2(campoX[mode], HORA_AJ_Y, BLACK, "0");
}

// A value that is no time of day: the message, then the screen as it was
// with the field to be typed again.
void rechazarCampo(int mode, uint8 hor, uint8 min)
{
    borrarLineaRechazo(LINEA_XLEFT, HORA_AJ_Y);
    rechazar(LIMITES_HH_MM_SS[mode].rechazo, RECHAZO_HH_MM_SS_X, HORA_AJ_Y);
    // The settings screen again, the old time on its clock, and over it
    // the fields confirmed so far.
    pintarPAj();
    if (mode > HORAS)
        pintarCampo(campoX[HORAS], HORA_AJ_Y, hor, UNIDADES_DX);
    if (mode > MINUTOS)
        pintarCampo(campoX[MINUTOS], HORA_AJ_Y, min, UNIDADES_DX);
    pintarHueco(mode);
}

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
    pintarPAj();
    correrPantalla(TOQUES, [](const Evento &ev) {
        // An editor opened by this touch takes only the keys pressed after it.
        abrirCon(ev);
        selectorAj();
    });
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

void cambiarHora(void)
{
    // Confirming before any digit, or leaving before every field is
    // confirmed, takes these as they stand: 0, as key 12 sets them.
    uint8 valor = 0;
    uint8 hor = 0, min = 0, sec = 0;
    int digito = 0;
    int mode = HORAS;

    pintarHueco(HORAS);
    editarConTeclado([&] {
        if (scan == TECLA_SALIR) {
            flagExit = TRUE;
        } else if (scan == TECLA_CONFIRMAR) {
            digito = 0;
            if (valor > LIMITES_HH_MM_SS[mode].maximo) {
                rechazarCampo(mode, hor, min);
            } else if (mode == HORAS) {
                hor = valor;
                mode = MINUTOS;
                pintarCero(HORAS, hor);
                pintarHueco(MINUTOS);
            } else if (mode == MINUTOS) {
                min = valor;
                mode = SEGUNDOS;
                pintarCero(MINUTOS, min);
                pintarHueco(SEGUNDOS);
            } else {
                sec = valor;
                pintarCero(SEGUNDOS, sec);
                flagExit = TRUE;
            }
        } else if (scan == TECLA_BORRAR) {
            hor = min = sec = 0;
            digito = 0;
            mode = HORAS;
            pintarRelojDigital(HORA_AJ_X, HORA_AJ_Y, hora);
            pintarHueco(HORAS);
        } else {
            teclearCifra(valor, digito, scan);
            pintarValor(mode, valor);
        }
    });

    hora.hour = hor;
    hora.min = min;
    hora.sec = sec;
    rtc_puttime(&hora);
    lcd_draw_filled_box(AREA_HORA_XLEFT, AREA_HORA_YUP, AREA_HORA_XRIGHT, AREA_HORA_YDOWN, WHITE);
    lcd_puts_x2(HORA_AJ_X, HORA_AJ_Y, BLACK, "ACT");
    sw_delay_s(ACTUALIZADA_S);
    pintarRelojDigital(HORA_AJ_X, HORA_AJ_Y, hora);
}
