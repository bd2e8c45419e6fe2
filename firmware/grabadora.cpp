// Voice recorder screen: two slots, each recorded, played and deleted with
// the push buttons; the keypad's leave key closes the screen.
#include "grabadora.h"

#include "iis.h"
#include "lcd.h"
#include "pantalla.h"
#include "pbs.h"
#include "proyecto.h"
#include "segs.h"
#include "timers.h"

// What tells the two slots apart on the screen and on the 7-segment display.
struct ranura_t {
    Caja marco;          // the slot's box
    Rotulo etiquetas[3];  // "AUDIO", its length name, its duration
    Caja indicador;      // black square while one of its actions runs
    Caja panel;          // where pintarRB puts its play/delete panel
    Caja borrarPanel;    // cleared before the panel is drawn
    Caja borrarAudio;    // cleared when its recording is deleted
    uint8 digitoGrabando;  // 7-segment digit while it records
    boolean *grabado;      // Corto or Largo
    boolean *panelVisible; // pin1 or pin2
};

constexpr Rotulo TITULO = {105, 32, "ELIGE OPCION"};
constexpr Caja VOLVER = {20, 30, 80, 65};
constexpr uint16 VOLVER_ANCHO = 1;
constexpr Rotulo VOLVER_TEXTO = {24, 32, "<--"};
constexpr uint16 RANURA_ANCHO = 3;

// Play/delete panel, relative to its top-left corner.
constexpr uint16 PANEL_ANCHO = 2;
constexpr uint16 INICIAR_DX = 20, INICIAR_DY = 25;
constexpr uint16 BORRAR_DX = 30, BORRAR_DY = 95;

constexpr uint8 DIGITO_CORTO = 5;
constexpr uint8 DIGITO_LARGO = 15;
constexpr uint8 DIGITO_REPRODUCIENDO = 8;

constexpr uint16 ESPERA_EMPEZAR_S = 3;  // from the start sound to the recording

// Slot of elegirRepBor's menor.
constexpr int RANURA_CORTA = 0;
constexpr int RANURA_LARGA = 1;

constexpr ranura_t RANURAS[2] = {
    {
        {0, 90, 160, 237},
        {{40, 110, "AUDIO"}, {40, 150, "CORTO"}, {65, 190, "5s"}},
        {8, 98, 13, 103},
        {1, 91, 159, 164},
        {3, 93, 156, 236},
        {3, 93, 159, 236},  // the panel's right side included
        DIGITO_CORTO,
        &Corto,
        &pin1,
    },
    {
        {160, 90, 317, 237},
        {{200, 110, "AUDIO"}, {200, 150, "LARGO"}, {220, 190, "15s"}},
        {168, 98, 173, 103},
        {161, 91, 316, 164},
        {163, 93, 316, 236},
        {163, 93, 316, 236},
        DIGITO_LARGO,
        &Largo,
        &pin2,
    },
};

static void pintarEtiquetas(const ranura_t &r)
{
    for (const Rotulo &t : r.etiquetas)
        pintarRotulo(t);
}

void pintarGrabadora(void)
{
    pintarMarco();
    pintarRotulo(TITULO);
    pintarCaja(VOLVER, VOLVER_ANCHO);
    pintarRotulo(VOLVER_TEXTO);
    for (const ranura_t &r : RANURAS) {
        pintarCaja(r.marco, RANURA_ANCHO);
        pintarEtiquetas(r);
    }
}

void pintarRB(uint16 xleft, uint16 yleft, uint16 xright, uint16 yright)
{
    lcd_draw_box(xleft, yleft, xright, yright, BLACK, PANEL_ANCHO);
    lcd_puts_x2(xleft + INICIAR_DX, yleft + INICIAR_DY, BLACK, "INICIAR");
    lcd_puts_x2(xleft + BORRAR_DX, yleft + BORRAR_DY, BLACK, "BORRAR");
}

static void atenderBoton(uint8 boton);

// The panel of every slot that holds a recording and does not show it yet.
static void pintarPaneles(void)
{
    for (const ranura_t &r : RANURAS) {
        if (*r.grabado && !*r.panelVisible) {
            rellenar(r.borrarPanel, WHITE);
            pintarRB(r.panel.xleft, r.panel.yup, r.panel.xright, r.panel.ydown);
            *r.panelVisible = TRUE;
        }
    }
}

void menuGrabadora(void)
{
    scan = SCAN_INICIAL;
    pintarGrabadora();
    correrPantalla(BOTONES | TECLAS, [] { pintarPaneles(); }, [](const Evento &ev) {
        if (ev.clase == BOTON) {
            atenderBoton(ev.codigo);
            // A press made while an action ran is dropped.
            borrarEntradas();
        } else {
            if (scan == TECLA_SALIR)
                flagExit = TRUE;
            // Any key redraws the panels, and the next opening starts without them.
            pin1 = FALSE;
            pin2 = FALSE;
        }
    });
}

// Plays the start sound, then fills the slot's buffer from the microphone.
static void grabar(int16 *buffer, uint32 size, uint8 digito)
{
    iis_play(audioEmpezarSonido, audioEmpezarSonido_size, 0);
    sw_delay_s(ESPERA_EMPEZAR_S);
    segs_putchar(digito);
    iis_rec(buffer, size);
    while (iis_status() == 1) {
    }
    segs_off();
}

// A slot's button: a full slot offers play or delete, an empty one records.
static void atenderRanura(int ranura)
{
    const ranura_t &r = RANURAS[ranura];
    rellenar(r.indicador, BLACK);
    if (*r.grabado) {
        elegirRepBor(ranura);
        if (!*r.grabado) {
            rellenar(r.borrarAudio, WHITE);
            pintarEtiquetas(r);
            *r.panelVisible = FALSE;
        }
    } else {
        *r.grabado = TRUE;
        if (ranura == RANURA_CORTA)
            grabar(REC_BUFFER_MIN, REC_SIZE_MIN, r.digitoGrabando);
        else
            grabar(REC_BUFFER_MAX, REC_SIZE_MAX, r.digitoGrabando);
    }
    rellenar(r.indicador, WHITE);
}

static void atenderBoton(uint8 boton)
{
    if (boton == PB_LEFT)
        atenderRanura(RANURA_CORTA);
    else if (boton == PB_RIGHT)
        atenderRanura(RANURA_LARGA);
}

void elegirRepBor(int menor)
{
    Evento ev;
    esperarEntrada(BOTONES, ev);
    const uint8 boton = ev.codigo;
    if (boton == PB_LEFT) {
        segs_putchar(DIGITO_REPRODUCIENDO);
        if (menor)
            iis_play(REC_BUFFER_MAX, REC_SIZE_MAX, 0);
        else
            iis_play(REC_BUFFER_MIN, REC_SIZE_MIN, 0);
        while (iis_status() == 1) {
        }
        segs_off();
    } else if (boton == PB_RIGHT) {
        if (menor)
            Largo = FALSE;
        else
            Corto = FALSE;
    }
}
