// Touchscreen: port E pins 7..4 switch the plates, AIN1 reads X and AIN0 Y;
// in standby a touch pulls PG2 low, which is also EINT2.
#include "ts.h"

#include "adc.h"
#include "debounce.h"
#include "lcd.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"
#include "timers.h"

// Whole PDATE values (pins 7..4) for each plate set-up.
constexpr uint32 PDATE_STANDBY = 0xb0;
constexpr uint32 PDATE_MEASURE_X = 0x60;
constexpr uint32 PDATE_MEASURE_Y = 0x90;

constexpr uint32 PDATG_PEN = 1U << 2;  // 0 while touched
constexpr uint16 STANDBY_SETTLE_MS = 1;

constexpr uint16 PX_ERROR = 5;
constexpr uint16 CENTRE_X = LCD_WIDTH / 2, CENTRE_Y = LCD_HEIGHT / 2;
constexpr uint16 X_MAX = LCD_WIDTH - 1, Y_MAX = LCD_HEIGHT - 1;
constexpr uint16 TARGET_SIDE = 5;  // a box from (x, y) to (x + 5, y + 5): 6 x 6 pixels

// Calibration screens.
constexpr uint16 CALIBRATING_X = 100, CALIBRATING_Y = 112;
constexpr uint16 PROMPT_X = 64, PROMPT_CENTRE_X = 80, PROMPT_Y = 128;
constexpr uint16 CALIBRATING_S = 2;
constexpr uint16 TOP_LEFT_X = 0, TOP_LEFT_Y = 0;
constexpr uint16 BOTTOM_RIGHT_X = X_MAX - TARGET_SIDE, BOTTOM_RIGHT_Y = Y_MAX - TARGET_SIDE;
constexpr uint16 CENTRE_BOX_X = 158, CENTRE_BOX_Y = 118;
constexpr uint16 TARGET_LINE = 1;

// Raw samples of the calibration corners: X grows rightwards, Y upwards.
static uint16 Vxmin;  // left edge
static uint16 Vymax;  // top edge
static uint16 Vxmax;  // right edge
static uint16 Vymin;  // bottom edge
static uint8 state;

void ts_measure(uint8 axis)
{
    if (axis == TS_AXIS_X) {
        PDATE = PDATE_MEASURE_X;
        adc_select(ADC_AIN1);
    } else {
        PDATE = PDATE_MEASURE_Y;
        adc_select(ADC_AIN0);
    }
}

uint16 ts_sample(void)
{
    return adc_average();
}

void ts_standby(void)
{
    PDATE = PDATE_STANDBY;
}

static void ts_scan(uint16 *Vx, uint16 *Vy)
{
    ts_measure(TS_AXIS_X);
    sw_delay_ms(TS_SETTLE_MS);
    *Vx = ts_sample();
    ts_measure(TS_AXIS_Y);
    sw_delay_ms(TS_SETTLE_MS);
    *Vy = ts_sample();
    ts_standby();
    sw_delay_ms(TS_SETTLE_MS);
}

// Kept whole, not inlined or specialised: tests call it by name on the board.
[[gnu::noipa]] static void ts_sample2coord(uint16 Vx, uint16 Vy, uint16 *x, uint16 *y)
{
    if (Vx < Vxmin) {
        *x = 0;
    } else if (Vx > Vxmax) {
        *x = X_MAX;
    } else if (Vxmax == Vxmin) {  // no range: only a sample equal to both gets here
        *x = 0;
    } else {
        uint32 c = static_cast<uint32>(Vx - Vxmin) * LCD_WIDTH / (Vxmax - Vxmin);
        *x = static_cast<uint16>(c > X_MAX ? X_MAX : c);
    }
    if (Vy < Vymin) {
        *y = Y_MAX;
    } else if (Vy > Vymax) {
        *y = 0;
    } else if (Vymax == Vymin) {
        *y = 0;
    } else {
        uint32 c = static_cast<uint32>(Vymax - Vy) * LCD_HEIGHT / (Vymax - Vymin);
        *y = static_cast<uint16>(c > Y_MAX ? Y_MAX : c);
    }
}

// A whole touch: the raw samples taken once it has settled.
static void read_samples(uint16 *Vx, uint16 *Vy, uint16 *ms = nullptr)
{
    debounced_read<ts_pressed>([&] { ts_scan(Vx, Vy); }, TS_DOWN_DELAY, TS_UP_DELAY, ms);
}

// Shows the prompt and a target box, and takes the raw sample of its touch.
static void calibration_point(uint16 box_x, uint16 box_y, uint16 *Vx, uint16 *Vy)
{
    lcd_clear();
    lcd_puts(PROMPT_X, PROMPT_Y, BLACK, "Presione en el cuadrado");
    lcd_draw_box(box_x, box_y, box_x + TARGET_SIDE, box_y + TARGET_SIDE, BLACK, TARGET_LINE);
    read_samples(Vx, Vy);
}

static boolean within(uint16 v, uint16 centre)
{
    return v >= centre - PX_ERROR && v <= centre + PX_ERROR;
}

static void ts_calibrate(void)
{
    uint16 x, y;

    lcd_on();
    do {
        lcd_clear();
        lcd_puts(CALIBRATING_X, CALIBRATING_Y, BLACK, "Calibrando...");
        sw_delay_s(CALIBRATING_S);
        calibration_point(TOP_LEFT_X, TOP_LEFT_Y, &Vxmin, &Vymax);
        calibration_point(BOTTOM_RIGHT_X, BOTTOM_RIGHT_Y, &Vxmax, &Vymin);
        lcd_clear();
        lcd_puts(PROMPT_CENTRE_X, PROMPT_Y, BLACK, "Presione en el cuadrado");
        lcd_draw_box(CENTRE_BOX_X, CENTRE_BOX_Y, CENTRE_BOX_X + TARGET_SIDE, CENTRE_BOX_Y + TARGET_SIDE, BLACK,
                     TARGET_LINE);
        ts_getpos(&x, &y);
    } while (!within(x, CENTRE_X) || !within(y, CENTRE_Y));
    lcd_clear();
}

void ts_init(void)
{
    timers_init();
    lcd_init();
    adc_init();
    PDATE = PDATE_STANDBY;
    sw_delay_ms(STANDBY_SETTLE_MS);
    ts_on();
    ts_calibrate();
    ts_off();
}

void ts_on(void)
{
    adc_on();
    state = ON;
}

void ts_off(void)
{
    adc_off();
    state = OFF;
}

uint8 ts_status(void)
{
    return state;
}

uint8 ts_pressed(void)
{
    return (PDATG & PDATG_PEN) ? 0 : 1;
}

void ts_position(uint16 Vx, uint16 Vy, uint16 *x, uint16 *y)
{
    ts_sample2coord(Vx, Vy, x, y);
}

void ts_getpos(uint16 *x, uint16 *y)
{
    uint16 Vx, Vy;
    read_samples(&Vx, &Vy);
    ts_sample2coord(Vx, Vy, x, y);
}

void ts_getpostime(uint16 *x, uint16 *y, uint16 *ms)
{
    uint16 Vx, Vy;
    read_samples(&Vx, &Vy, ms);
    ts_sample2coord(Vx, Vy, x, y);
}

uint8 ts_timeout_getpos(uint16 *x, uint16 *y, uint16 ms)
{
    uint16 Vx, Vy;
    if (!debounced_timeout_read<ts_pressed>([&] { ts_scan(&Vx, &Vy); }, TS_DOWN_DELAY, TS_UP_DELAY, ms))
        return TS_TIMEOUT;
    ts_sample2coord(Vx, Vy, x, y);
    return TS_OK;
}

void ts_open(void (*isr)(void))
{
    sys_open_isr(pISR_TS, isr, BIT_TS);
}

void ts_close(void)
{
    sys_close_isr(pISR_TS, isr_TS_dummy, BIT_TS);
}
