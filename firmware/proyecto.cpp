// The watch: start-up, the shared globals, the input handlers and the main loop.
#include "proyecto.h"

#include "common_types.h"
#include "distancia.h"
#include "fix_types.h"
#include "iis.h"
#include "keypad.h"
#include "lcd.h"
#include "leds.h"
#include "pantalla.h"
#include "pantallaPrincipal.h"
#include "pbs.h"
#include "rtc.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "segs.h"
#include "sensorsEmulator.h"
#include "system.h"
#include "timers.h"
#include "ts.h"
#include "uda1341ts.h"

volatile boolean flagPb;
volatile boolean flagKeyPad;
volatile boolean flagTs;
volatile boolean flagExit;

rtc_time_t hora;
uint16 x, y;
uint8 scan;
uint8 volumen;
double paso;
int32 parteEntera;
int32 parteDecimal;
boolean Corto;
boolean Largo;
boolean pin1;
boolean pin2;

volatile uint32 centesimas;

// Set by the emulator's handlers, cleared by the main loop.
static volatile boolean newBeat;
static volatile boolean newStep;

constexpr uint8 START_HOUR = 12;
constexpr double PASO_INICIAL = 0.5;
constexpr uint8 LATIDOS_INICIALES = 60;  // beats per minute
constexpr uint8 PASOS_INICIALES = 60;    // steps per minute

// The readout shows beats per minute from the beats of five seconds.
constexpr uint8 PERIODO_PPM = 5;
constexpr uint16 FACTOR_PPM = 60 / PERIODO_PPM;
// No second seen yet: the first pass only notes the clock's.
constexpr uint8 NINGUN_SEGUNDO = 60;
constexpr uint8 SEGUNDO_ANTES_DEL_ARRANQUE = 59;

void init_hora(void)
{
    hora.hour = START_HOUR;
    hora.min = 0;
    hora.sec = 0;
}

static void beatHandler(void) __attribute__((interrupt("IRQ")));
static void stepHandler(void) __attribute__((interrupt("IRQ")));

static void beatHandler(void)
{
    newBeat = TRUE;
    I_ISPC = BIT_BEATEMULATOR;
}

static void stepHandler(void)
{
    newStep = TRUE;
    I_ISPC = BIT_STEPEMULATOR;
}

void isr_pb(void)
{
    flagPb = TRUE;
    EXTINTPND = BIT_LEFTPB | BIT_RIGHTPB;
    I_ISPC = BIT_PB;
}

void isr_keyPad(void)
{
    flagKeyPad = TRUE;
    I_ISPC = BIT_KEYPAD;
}

void isr_centesimas(void)
{
    centesimas = centesimas + 1;
    I_ISPC = BIT_TIMER0;
}

void abrirCentesimas(void)
{
    timer0_open_tick(isr_centesimas, CENTESIMAS_POR_SEGUNDO);
}

void cerrarCentesimas(void)
{
    timer0_close();
}

void isr_ts(void)
{
    flagTs = TRUE;
    I_ISPC = BIT_TS;
}

static void borrarPpm(void)
{
    lcd_draw_filled_box(PPM_AREA_XLEFT, PPM_AREA_YUP, PPM_AREA_XRIGHT, PPM_AREA_YDOWN, WHITE);
}

// The image's first code: the loader enters here.
[[gnu::section(".text.main")]] int main(void)
{
    // sys_init must stay the very first statement: it may move the stack from
    // the monitor's start mode to SVC, so no address of a local may exist yet.
    sys_init();
    leds_init();
    lcd_init();
    segs_init();
    timers_init();
    keypad_init();
    pbs_init();
    uda1341ts_init();
    iis_init(IIS_DMA);
    ts_init();
    pbs_open(isr_pb);
    ts_open(isr_ts);
    keypad_open(isr_keyPad);
    ts_on();
    lcd_on();

    // Anything pressed while the handlers went in is forgotten here.
    borrarEntradas();
    flagExit = FALSE;
    paso = PASO_INICIAL;
    Corto = FALSE;
    Largo = FALSE;
    pin1 = FALSE;
    pin2 = FALSE;

    rtc_init();
    init_hora();
    rtc_puttime(&hora);
    uda1341ts_setvol(VOL_MED);
    volumen = VOL_MED;
    startSensorsEmulator(beatHandler, stepHandler, LATIDOS_INICIALES, PASOS_INICIALES);
    lcd_clear();

    double distancia = 0.0;
    uint16 latidos = 0;
    // The clock's seconds at the last pass, or NINGUN_SEGUNDO. It starts as the
    // second before 12:00:00, so that a first pass still at 00 takes it as a
    // readout second and shows the (empty) count at once.
    uint8 pintar = SEGUNDO_ANTES_DEL_ARRANQUE;
    parteEntera = 0;
    parteDecimal = 0;
    boolean lat = TRUE; // the count in progress began at a readout second: it is a full window

    for (;;) {
        pintarPP();
        borrarPpm();
        lcd_putint_x2(PPM_X, PPM_Y, BLACK, PPM_PLACEHOLDER);

        while (!flagTs) {
            rtc_gettime(&hora);
            pintarRelojDigital(RELOJ_X, RELOJ_Y, hora);

            // At every second that is a multiple of five a window ends and
            // the next begins; a window is shown only if this screen saw it
            // begin, so every rate shown covers five whole seconds.
            if (hora.sec != pintar) {
                if (pintar != NINGUN_SEGUNDO && hora.sec % PERIODO_PPM == 0) {
                    if (lat) {
                        borrarPpm();
                        latidos = static_cast<uint16>(latidos * FACTOR_PPM);
                        lcd_putint_x2(PPM_X, PPM_Y, BLACK, latidos);
                    }
                    latidos = 0;
                    lat = TRUE;
                }
                pintar = hora.sec;
            }

            if (newBeat) {
                newBeat = FALSE;
                led_toggle(LEFT_LED);
                latidos++;
            }

            if (newStep) {
                newStep = FALSE;
                led_toggle(RIGHT_LED);
                distancia = TOFLT(actualizarDistancia(TOFIX(fix32, distancia, QM)), QM);
                separarPartes(distancia);
                pintarCuentaKilometros();
            }

            if (flagTs) {
                ts_getpos(&x, &y);
                selectorPS();
                // Even if the screen cleared it: every touch ends in a full redraw.
                flagTs = TRUE;
            }
        }

        while (ts_pressed()) {
        }
        sw_delay_s(1);
        flagTs = FALSE;
        // The window in progress lost the beats of the visit: the next one
        // starts at the first readout second the redrawn screen sees.
        latidos = 0;
        lat = FALSE;
        pintar = NINGUN_SEGUNDO;
    }
}
