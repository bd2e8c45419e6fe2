// The watch: start-up and main loop.
#include "proyecto.h"

#include "common_types.h"
#include "iis.h"
#include "keypad.h"
#include "lcd.h"
#include "leds.h"
#include "pantallaPrincipal.h"
#include "pbs.h"
#include "rtc.h"
#include "s3c44b0x.h"
#include "segs.h"
#include "sensorsEmulator.h"
#include "system.h"
#include "timers.h"
#include "ts.h"
#include "uda1341ts.h"

rtc_time_t hora;

constexpr uint8 START_HOUR = 12;

void init_hora(void)
{
    hora.hour = START_HOUR;
    hora.min = 0;
    hora.sec = 0;
}

// Set by the emulator's handlers, cleared by the main loop.
static volatile boolean newBeat;
static volatile boolean newStep;

constexpr uint8 START_LATIDOS = 60;
constexpr uint8 START_PASOS = 60;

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

// The image's first code: the loader enters here.
// Start-up order as the drivers come in: sys_init, leds_init, lcd_init,
// segs_init, timers_init, keypad_init, pbs_init, uda1341ts_init,
// iis_init(IIS_DMA), ts_init, the handlers (pbs, ts, keypad), ts_on, lcd_on,
// the flags and globals, rtc_init, init_hora, rtc_puttime, volume,
// startSensorsEmulator, lcd_clear, then the main loop.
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
    ts_on();
    lcd_on();
    rtc_init();
    init_hora();
    rtc_puttime(&hora);
    uda1341ts_setvol(VOL_MED);
    startSensorsEmulator(beatHandler, stepHandler, START_LATIDOS, START_PASOS);
    lcd_clear();

    for (;;) {
        pintarPP();
        lcd_draw_filled_box(PPM_AREA_XLEFT, PPM_AREA_YUP, PPM_AREA_XRIGHT, PPM_AREA_YDOWN, WHITE);
        lcd_putint_x2(PPM_X, PPM_Y, BLACK, PPM_PLACEHOLDER);
        for (;;) {
            rtc_gettime(&hora);
            pintarRelojDigital(RELOJ_X, RELOJ_Y, hora);
            if (newBeat) {
                newBeat = FALSE;
                led_toggle(LEFT_LED);
            }
            if (newStep) {
                newStep = FALSE;
                led_toggle(RIGHT_LED);
            }
        }
    }
}
