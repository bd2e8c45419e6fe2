// Keypad key values and the time entry of the settings screen.
#include "teclado.h"

#include "ajustes.h"
#include "keypad.h"
#include "lcd.h"
#include "pantalla.h"
#include "pantallaPrincipal.h"
#include "proyecto.h"
#include "rtc.h"
#include "timers.h"

namespace {

struct Tecla {
    uint8 scancode;
    uint8 valor;
};

// Telephone-style digits in columns 1 to 3, leave alone in column 0. Codes
// 0x4, 0x8 and 0xc have no value.
constexpr Tecla teclas[] = {
    {KEYPAD_KEY0, TECLA_SALIR}, {KEYPAD_KEY1, 1}, {KEYPAD_KEY2, 2}, {KEYPAD_KEY3, 3},
    {KEYPAD_KEY5, 4},           {KEYPAD_KEY6, 5}, {KEYPAD_KEY7, 6}, {KEYPAD_KEY9, 7},
    {KEYPAD_KEYA, 8},           {KEYPAD_KEYB, 9}, {KEYPAD_KEYD, TECLA_BORRAR},
    {KEYPAD_KEYE, 0},           {KEYPAD_KEYF, TECLA_CONFIRMAR},
};

constexpr bool enOrdenCreciente()
{
    for (unsigned i = 1; i < sizeof teclas / sizeof teclas[0]; ++i)
        if (teclas[i - 1].scancode >= teclas[i].scancode)
            return false;
    return true;
}
static_assert(enOrdenCreciente(), "compared in increasing order of scan code");

constexpr int SIN_VALOR = -1;

constexpr int valorDe(uint8 scancode)
{
    for (const Tecla &t : teclas)
        if (t.scancode == scancode)
            return t.valor;
    return SIN_VALOR;
}
static_assert(valorDe(KEYPAD_KEY0) == TECLA_SALIR && valorDe(KEYPAD_KEYD) == TECLA_BORRAR &&
              valorDe(KEYPAD_KEYF) == TECLA_CONFIRMAR && valorDe(KEYPAD_KEYE) == 0);
static_assert(valorDe(KEYPAD_KEY4) == SIN_VALOR && valorDe(KEYPAD_KEY8) == SIN_VALOR &&
              valorDe(KEYPAD_KEYC) == SIN_VALOR && valorDe(KEYPAD_FAILURE) == SIN_VALOR);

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

void botonKeypadPulsado(uint8 scane)
{
    for (const Tecla &t : teclas) {
        if (t.scancode == scane) {
            scan = t.valor;
            return;
        }
    }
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
