// Screen kit shared by the screens of the watch.
#include "pantalla.h"

#include "keypad.h"
#include "timers.h"

namespace {

// With sides 3 pixels wide that grow right and down, the frame ends at x 319 and y 239, the last
// column and row the screens use.
constexpr Caja MARCO = {0, 0, 317, 237};
constexpr uint16 MARCO_ANCHO = 3;

constexpr uint8 MAYOR_DE_UNA_CIFRA = 9;
constexpr uint8 BASE = 10;
constexpr uint16 CELDA_X2 = 2 * LCD_CHAR_WIDTH;

// The refusal: shown for 3 s; the line erased as a box whose sides are as
// wide as the double-size text is tall, to x 289.
constexpr uint16 RECHAZO_S = 3;
constexpr uint16 RECHAZO_HASTA_X = 270, RECHAZO_ALTO = 20, RECHAZO_ANCHO = 20;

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

// Strictly increasing also means no scan code appears twice, so the first match in a search is the
// sole one.
constexpr bool enOrdenCreciente()
{
    for (unsigned i = 1; i < sizeof teclas / sizeof teclas[0]; ++i)
        if (teclas[i - 1].scancode >= teclas[i].scancode)
            return false;
    return true;
}
static_assert(enOrdenCreciente(), "compared in increasing order of scan code");

// Negative, so it differs from whatever a uint8 valor can hold; this is why valorDe returns int.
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
// Codes without an entry, the failed read included, must stay that way: botonKeypadPulsado finds
// no match for them and leaves scan untouched.
static_assert(valorDe(KEYPAD_KEY4) == SIN_VALOR && valorDe(KEYPAD_KEY8) == SIN_VALOR &&
              valorDe(KEYPAD_KEYC) == SIN_VALOR && valorDe(KEYPAD_FAILURE) == SIN_VALOR);

}  // namespace

// The edges themselves are outside, so a touch on an edge shared by two boxes belongs to neither.
bool dentro(const Caja &c, uint16 px, uint16 py)
{
    return c.xleft < px && px < c.xright && c.yup < py && py < c.ydown;
}

void pintarCaja(const Caja &c, uint16 ancho)
{
    lcd_draw_box(c.xleft, c.yup, c.xright, c.ydown, BLACK, ancho);
}

void rellenar(const Caja &c, uint8 color)
{
    lcd_draw_filled_box(c.xleft, c.yup, c.xright, c.ydown, color);
}

void pintarRotulo(const Rotulo &r)
{
    lcd_puts_x2(r.x, r.y, BLACK, r.texto);
}

void pintarTexto(const Punto &p, const char *texto)
{
    lcd_puts_x2(p.x, p.y, BLACK, texto);
}

void pintarMarco(void)
{
    pintarCaja(MARCO, MARCO_ANCHO);
}

// Pads to two digits: 7 is drawn as "0" at x and "7" at x + unidades, while 42 is drawn whole from
// x. Values from 100 take a third cell.
void pintarCampo(uint16 x, uint16 y, uint8 valor, uint16 unidades)
{
    if (valor > MAYOR_DE_UNA_CIFRA) {
        lcd_putint_x2(x, y, BLACK, valor);
    } else {
        lcd_puts_x2(x, y, BLACK, "0");
        lcd_putint_x2(static_cast<uint16>(x + unidades), y, BLACK, valor);
    }
}

// Each offset in e counts from x, not from the previous field, so moving one field leaves the
// others in place.
void pintarTresCampos(uint16 x, uint16 y, uint8 a, uint8 b, uint8 c, const Espaciado &e)
{
    pintarCampo(static_cast<uint16>(x + e.campo[0]), y, a, e.unidades);
    lcd_puts_x2(static_cast<uint16>(x + e.puntos[0]), y, BLACK, ":");
    pintarCampo(static_cast<uint16>(x + e.campo[1]), y, b, e.unidades);
    lcd_puts_x2(static_cast<uint16>(x + e.puntos[1]), y, BLACK, ":");
    pintarCampo(static_cast<uint16>(x + e.campo[2]), y, c, e.unidades);
}

// The first digit replaces valor and later ones are appended: 4 then 2 gives 42. The caller sets
// digito back to 0 to start another number. The cast keeps the low 8 bits, so 25 followed by 6
// gives 0.
void teclearCifra(uint8 &valor, int &digito, uint8 cifra)
{
    if (digito == 0) {
        valor = cifra;
        digito = 1;
    } else {
        valor = static_cast<uint8>(valor * BASE + cifra);
    }
}

void borrarLineaRechazo(uint16 x, uint16 y)
{
    // Height and side width are equal, so the lower side starts where the upper one ends; a taller
    // box would leave a strip of text between them.
    lcd_draw_box(x, y, RECHAZO_HASTA_X, static_cast<uint16>(y + RECHAZO_ALTO), WHITE, RECHAZO_ANCHO);
}

// Blocks for the whole wait. The erasing also takes whatever else was drawn on that stretch, so
// the caller repaints it, as confirmar does with its labels.
void rechazar(const char *texto, uint16 x, uint16 y)
{
    lcd_puts_x2(x, y, BLACK, texto);
    sw_delay_s(RECHAZO_S);
    borrarLineaRechazo(x, y);
}

void pintarEnteroCentesimas(uint16 x, uint16 y, int32 entera, int32 centesimas)
{
    uint16 punto = static_cast<uint16>(x + CELDA_X2);
    // One more cell for each digit after the first: 123 leaves 12, then 1, so the point lands
    // three cells from x.
    for (int32 resto = entera / BASE; resto > 0; resto /= BASE)
        punto = static_cast<uint16>(punto + CELDA_X2);
    lcd_putint_x2(x, y, BLACK, entera);
    lcd_puts_x2(punto, y, BLACK, ".");
    const uint16 decimales = static_cast<uint16>(punto + CELDA_X2);
    if (centesimas == 0)
        lcd_puts_x2(decimales, y, BLACK, "00");
    else
        lcd_putint_x2(decimales, y, BLACK, centesimas);
}

void pintarRelojDigital(uint16 coor_x, uint16 coor_y, rtc_time_t rtc_time)
{
    pintarTresCampos(coor_x, coor_y, rtc_time.hour, rtc_time.min, rtc_time.sec, HH_MM_SS);
}

void botonKeypadPulsado(uint8 scane)
{
    for (const Tecla &t : teclas) {
        if (t.scancode == scane) {
            scan = t.valor;
            return;
        }
    }
}

// A yes from hayEntradas is not enough, since tomarEvento first drops presses that are the past
// and may then find none. A button changes no globals; its code stays in ev.
boolean tomarEntrada(uint8 clases, Evento &ev)
{
    if (!hayEntradas(clases) || !tomarEvento(clases, ev))
        return FALSE;
    if (ev.clase == TOQUE) {
        x = ev.x;
        y = ev.y;
    } else if (ev.clase == TECLA) {
        botonKeypadPulsado(ev.codigo);
    }
    return TRUE;
}
