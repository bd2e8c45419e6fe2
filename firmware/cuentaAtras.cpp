// Countdown screen. While counting, a pass waits for the next second by
// timer 0 (centesimas), or for a key, whichever comes first; the seconds due
// are taken off before each redraw, so that the count keeps real time
// however long the redraw or a key's action takes.
#include "cuentaAtras.h"

#include "iis.h"
#include "keypad.h"
#include "lcd.h"
#include "pantalla.h"
#include "proyecto.h"
#include "timers.h"

namespace {

// The keypad legend: 4 x 4 boxes, rows and columns sharing their edges.
constexpr uint16 COLUMNAS[] = {0, 79, 159, 239, 319};
constexpr uint16 FILAS[] = {0, 59, 119, 179, 239};
constexpr Rotulo LEYENDA[] = {
        {27, 16, "<-"},  {112, 16, "1"},  {192, 16, "2"},  {272, 16, "3"},
        {112, 76, "4"},  {192, 76, "5"},  {272, 76, "6"},
        {112, 136, "7"}, {192, 136, "8"}, {272, 136, "9"},
        {112, 196, "X"}, {192, 196, "0"}, {268, 196, "OK"},
};
constexpr uint16 ANCHO = 1;
constexpr uint16 SEGUNDOS_LEYENDA = 5;

constexpr Rotulo ETIQUETAS[] = {
        {40, 90, "Hora:"},
        {40, 135, "Minutos:"},
        {40, 180, "Segundos:"},
};

// Where the time goes: at CO_Y during entry, one step lower while counting.
constexpr uint16 CO_X = 100, CO_Y = 40, PASO_CO_Y = 50;
// Frame of the running display, around the time at (co_x, co_y).
constexpr uint16 MARCO_CUENTA_IZQ = 10, MARCO_CUENTA_ARRIBA = 5, MARCO_CUENTA_DER = 135, MARCO_CUENTA_ABAJO = 40;

// One entry field per mode: 0 hours, 1 minutes, 2 seconds; its limit and
// refusal are LIMITES_HH_MM_SS[mode].
struct Campo {
    Punto numero;       // the typed number
    Punto ok;
    Punto errorEn;      // where the refusal goes, its line erased after
};
constexpr Campo CAMPOS[] = {
        {{125, 90}, {250, 90}, {RECHAZO_HH_MM_SS_X, 90}},
        {{170, 135}, {250, 135}, {RECHAZO_HH_MM_SS_X, 135}},
        {{190, 180}, {250, 180}, {RECHAZO_HH_MM_SS_X, 180}},
};
constexpr int MODO_HORAS = 0, MODO_MINUTOS = 1, MODO_SEGUNDOS = 2;
// The typed number has at most three digits (255).
constexpr uint16 NUMERO_ANCHO = 3 * 2 * LCD_CHAR_WIDTH, NUMERO_ALTO = 2 * LCD_CHAR_HEIGHT;

constexpr uint32 CENTESIMAS_MIRAR_TECLA = 10;  // how often a count's wait looks for a key
constexpr uint16 SEGUNDOS_OK = 1, SEGUNDOS_ALARMA = 5, SEGUNDOS_SALIDA = 1;
constexpr uint8 ULTIMO_SEGUNDO = 59;

constexpr alarma CERO = {0, 0, 0};

struct EstadoCuentaAtras {
    alarma al;          // the duration typed, then the time left
    int mode;           // the field the next "OK" confirms
    int digito;         // 1 once the number being typed has a digit
    uint8 valor;        // the number being typed, modulo 256
    boolean Alarma;     // the countdown runs
    boolean termina;    // the alarm is armed
    uint16 co_x, co_y;  // where the time is drawn
    uint8 scancode;
    uint32 inicio;      // centesimas when the count began
    uint32 segundos;    // seconds taken off al since then
};

bool esCero(const alarma &al)
{
    return al.hora == 0 && al.min == 0 && al.seg == 0;
}

void restarSegundo(alarma &al)
{
    if (al.seg > 0) {
        al.seg--;
    } else if (al.min > 0) {
        al.min--;
        al.seg = ULTIMO_SEGUNDO;
    } else {
        al.hora--;
        al.min = ULTIMO_SEGUNDO;
        al.seg = ULTIMO_SEGUNDO;
    }
}

// Hundredths from the count's start to its next second.
uint32 hastaSegundo(const EstadoCuentaAtras &e)
{
    return (e.segundos + 1) * CENTESIMAS_POR_SEGUNDO;
}

// The time has come to take the next second off.
boolean segundoCumplido(const EstadoCuentaAtras &e)
{
    return centesimas - e.inicio >= hastaSegundo(e);
}

void quitarSegundo(EstadoCuentaAtras &e)
{
    restarSegundo(e.al);
    e.segundos++;
}

// The seconds due, also those that went by while a key acted; never past 0:0:0.
void ponerAlDia(EstadoCuentaAtras &e)
{
    while (segundoCumplido(e) && !esCero(e.al))
        quitarSegundo(e);
}

void sonarAlarma(EstadoCuentaAtras &e);
void teclaCuentaAtras(EstadoCuentaAtras &e);

void pasadaCuentaAtras(EstadoCuentaAtras &e)
{
    if (e.Alarma) ponerAlDia(e);
    pintarCuentaAtras(e.co_x, e.co_y, e.al);
    if (esCero(e.al) && e.termina) sonarAlarma(e);
    // Counting: until the next second is due, or a key waits, looked at
    // every tenth: each wait is then a plain spin on one word, which the
    // board can sleep through.
    if (e.Alarma) {
        const uint32 debido = e.inicio + hastaSegundo(e);
        while (!segundoCumplido(e) && !flagKeyPad) {
            uint32 hasta = centesimas + CENTESIMAS_MIRAR_TECLA;
            if (static_cast<int32>(hasta - debido) > 0)
                hasta = debido;
            while (static_cast<int32>(centesimas - hasta) < 0) {
            }
        }
    }
}

}  // namespace

void lcd_draw_grid(void)
{
    constexpr int N = sizeof FILAS / sizeof FILAS[0] - 1;
    for (int fila = 0; fila < N; ++fila)
        for (int col = 0; col < N; ++col)
            lcd_draw_box(COLUMNAS[col], FILAS[fila], COLUMNAS[col + 1], FILAS[fila + 1], BLACK, ANCHO);
    for (const Rotulo &r : LEYENDA) pintarRotulo(r);
}

void pintarPanelCuentaAtras(void)
{
    pintarMarco();
    for (const Rotulo &r : ETIQUETAS) pintarRotulo(r);
}

void pintarCuentaAtras(uint16 coor_x, uint16 coor_y, alarma al)
{
    pintarTresCampos(coor_x, coor_y, al.hora, al.min, al.seg, HH_MM_SS);
}

void resetCA(uint16 rx, uint16 ry, alarma ral)
{
    lcd_clear();
    pintarCuentaAtras(rx, ry, ral);
    pintarPanelCuentaAtras();
}

void menuCuentaAtras(void)
{
    // Keys pressed while the legend shows are taken by the first pass.
    lcd_draw_grid();
    sw_delay_s(SEGUNDOS_LEYENDA);
    lcd_clear();

    // Field by field: an initializer would become a call to memset.
    EstadoCuentaAtras e;
    e.al = CERO;
    e.mode = MODO_HORAS;
    e.digito = 0;
    e.valor = 0;
    e.Alarma = FALSE;
    e.termina = FALSE;
    e.co_x = CO_X;
    e.co_y = CO_Y;
    e.scancode = 0;
    e.inicio = 0;
    e.segundos = 0;
    scan = SCAN_INICIAL;
    abrirCentesimas();
    pintarCuentaAtras(CO_X, CO_Y, e.al);
    pintarPanelCuentaAtras();
    correrPantalla(
            TECLAS, [&] { pasadaCuentaAtras(e); },
            [&](const Evento &ev) {
                e.scancode = ev.codigo;
                teclaCuentaAtras(e);
            });
    cerrarCentesimas();
    while (keypad_pressed()) {
    }
    sw_delay_s(SEGUNDOS_SALIDA);
    borrarEntradas();
}

namespace {

// The picture and the sound, then back to the entry of the hours.
void sonarAlarma(EstadoCuentaAtras &e)
{
    e.Alarma = FALSE;
    e.termina = FALSE;
    lcd_putWallpaper(tiempo);
    iis_play(cuentaAtrasSonido, cuentaAtras_size, 0);  // by DMA, during the wait
    sw_delay_s(SEGUNDOS_ALARMA);
    lcd_clear();
    e.co_y = static_cast<uint16>(e.co_y - PASO_CO_Y);
    e.mode = MODO_HORAS;
    resetCA(e.co_x, e.co_y, e.al);
}

void confirmar(EstadoCuentaAtras &e)
{
    const Campo &campo = CAMPOS[e.mode];
    const LimiteCampo &limite = LIMITES_HH_MM_SS[e.mode];
    e.digito = 0;
    if (e.valor <= limite.maximo) {
        lcd_puts_x2(campo.ok.x, campo.ok.y, BLACK, "ok");
        if (e.mode == MODO_HORAS) {
            e.al.hora = e.valor;
            e.mode = MODO_MINUTOS;
        } else if (e.mode == MODO_MINUTOS) {
            e.al.min = e.valor;
            e.mode = MODO_SEGUNDOS;
        } else {
            e.al.seg = e.valor;
            e.Alarma = TRUE;
            sw_delay_s(SEGUNDOS_OK);
            lcd_clear();
            e.co_y = static_cast<uint16>(e.co_y + PASO_CO_Y);
            lcd_draw_box(static_cast<uint16>(e.co_x - MARCO_CUENTA_IZQ), static_cast<uint16>(e.co_y - MARCO_CUENTA_ARRIBA),
                         static_cast<uint16>(e.co_x + MARCO_CUENTA_DER), static_cast<uint16>(e.co_y + MARCO_CUENTA_ABAJO),
                         BLACK, ANCHO);
            e.termina = TRUE;
            e.inicio = centesimas;  // the count begins with its first drawing
            e.segundos = 0;
        }
    } else {
        rechazar(limite.rechazo, campo.errorEn.x, campo.errorEn.y);
    }
    e.valor = 0;
    if (!e.Alarma) pintarPanelCuentaAtras();  // the erased error may have covered a label
}

void teclear(EstadoCuentaAtras &e, uint8 cifra)
{
    teclearCifra(e.valor, e.digito, cifra);
    // A shorter number must not leave digits of the longer one behind it.
    const Punto &p = CAMPOS[e.mode].numero;
    lcd_draw_filled_box(p.x, p.y, static_cast<uint16>(p.x + NUMERO_ANCHO - 1), static_cast<uint16>(p.y + NUMERO_ALTO - 1),
                        WHITE);
    lcd_putint_x2(p.x, p.y, BLACK, e.valor);
}

// Acts on the key value in scan. While counting, digits and "OK" are not
// taken: they would type over the running display and push it off the screen.
void teclaCuentaAtras(EstadoCuentaAtras &e)
{
    if (scan == TECLA_SALIR) {
        flagExit = TRUE;
    } else if (scan == TECLA_BORRAR) {
        e.al = CERO;
        e.digito = 0;
        e.mode = MODO_HORAS;
        e.valor = 0;
        resetCA(e.co_x, e.co_y, e.al);
    } else if (e.Alarma) {
        return;
    } else if (scan == TECLA_CONFIRMAR) {
        confirmar(e);
    } else {
        teclear(e, scan);
    }
}

}  // namespace
