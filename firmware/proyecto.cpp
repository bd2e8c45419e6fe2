// The watch: start-up, the shared globals, the sensor handlers and timer 0's
// hundredths. The main screen runs from pantallaPrincipal.
#include "proyecto.h"

#include "common_types.h"
#include "entradas.h"
#include "iis.h"
#include "keypad.h"
#include "lcd.h"
#include "leds.h"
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

volatile boolean newBeat;
volatile boolean newStep;

constexpr uint8 START_HOUR = 12;
constexpr double PASO_INICIAL = 0.5;
constexpr uint8 LATIDOS_INICIALES = 60;  // beats per minute
constexpr uint8 PASOS_INICIALES = 60;    // steps per minute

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

    menuPrincipal();
}
