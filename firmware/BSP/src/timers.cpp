// PWM timers 0 and 3: calibrated busy waits, exact delays, stopwatch, time-out
// and the timer 0 interrupt. Timer clock = MCLK / (prescaler + 1) / divider.
#include "timers.h"

#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"

// TCON values for all six timers at once: the manual update of each, and
// every timer stopped without auto-reload.
constexpr uint32 tcon_all(uint32 bit)
{
    uint32 v = 0;
    for (uint32 shift : TCON_SHIFTS) v |= bit << shift;
    return v;
}
constexpr uint32 TCON_ALL_UPDATE = tcon_all(TCON_UPDATE);
constexpr uint32 TCON_ALL_STOPPED = 0x0;
static_assert(TCON_ALL_UPDATE == 0x2222202);

// Timer 3 settings: (prescaler, divider, count).
constexpr uint32 T3_MS_PRESCALER = 0, T3_MS_MUX = MUX_DIV2, T3_MS_COUNT = 32000;  // 32 MHz
constexpr uint32 T3_S_PRESCALER = 0x3f, T3_S_MUX = MUX_DIV32, T3_S_COUNT = 31250; // 31250 Hz
constexpr uint32 T3_10KHZ_PRESCALER = 0xc7, T3_10KHZ_MUX = MUX_DIV32;             // 0.1 ms steps
constexpr uint32 STOPWATCH_COUNT = TCNT_MAX;
static_assert(MCLK / (T3_MS_PRESCALER + 1) / 2 / T3_MS_COUNT == 1000);
static_assert(MCLK / (T3_S_PRESCALER + 1) / 32 == T3_S_COUNT);
static_assert(MCLK / (T3_10KHZ_PRESCALER + 1) / 32 == 10000);

// Timer 0 ranges of timer0_open_tick: highest tps, prescaler, divider, clock.
struct TickRange {
    uint32 max_tps, prescaler, mux, clock;
};
constexpr TickRange tick_ranges[] = {
    {10, 0xc7, MUX_DIV8, 40000},
    {100, 0x27, MUX_DIV4, 400000},
    {1000, 3, MUX_DIV4, 4000000},
    {MAX_UINT16, 0, MUX_DIV2, 32000000},
};
constexpr uint32 mux_divider(uint32 mux) { return 2U << mux; }
static_assert([] {
    for (const TickRange &r : tick_ranges)
        if (MCLK / (r.prescaler + 1) / mux_divider(r.mux) != r.clock)
            return false;
    return true;
}());

constexpr uint32 T0_MS_PRESCALER = 0xc7, T0_MS_MUX = MUX_DIV32, T0_COUNTS_PER_MS = 10;
constexpr uint16 T0_MAX_MS = MAX_UINT16 / T0_COUNTS_PER_MS;  // 6553: count fits 16 bits

// Busy-wait calibration.
constexpr uint32 CALIBRATION_LOOPS = 1000000;
constexpr uint64 STOPWATCH_STEPS_PER_S = 10000;

static uint32 loop_ms;
static uint32 loop_s;

static void set_field(volatile uint32 &reg, uint32 mask, uint32 shift, uint32 value)
{
    reg = (reg & ~(mask << shift)) | ((value & mask) << shift);
}

// The one busy-wait loop: calibration and delays run exactly this code, so an
// iteration always costs the same.
[[gnu::noinline]] static void busy_wait(uint32 iterations)
{
    volatile uint32 count = iterations;
    while (count != 0)
        count = count - 1;
}

void timers_init(void)
{
    TCFG0 = 0;
    TCFG1 = 0;
    // Count and compare buffers in timer order; timer 5 has no compare buffer.
    for (uint32 n = 0; n < TIMERS - 1; n++) {
        TCNTB(n) = 0;
        TCMPB(n) = 0;
    }
    TCNTB(TIMERS - 1) = 0;
    TCON = TCON_ALL_UPDATE;
    TCON = TCON_ALL_STOPPED;
    sw_delay_init();
}

void sw_delay_init(void)
{
    timer3_start();
    busy_wait(CALIBRATION_LOOPS);
    uint32 t = timer3_stop();
    if (t == 0)  // cannot happen at 64 MHz; avoids a division by zero
        t = 1;
    loop_s = static_cast<uint32>(CALIBRATION_LOOPS * STOPWATCH_STEPS_PER_S / t);
    loop_ms = loop_s / 1000;
}

void sw_delay_ms(uint16 n)
{
    busy_wait(n * loop_ms);
}

void sw_delay_s(uint16 n)
{
    busy_wait(n * loop_s);
}

static void timer3_set_clock(uint32 prescaler, uint32 mux)
{
    set_field(TCFG0, PRESCALER_MASK, PRESCALER1_SHIFT, prescaler);
    set_field(TCFG1, MUX_MASK, MUX3_SHIFT, mux);
}

// Loads count and starts timer 3 once, without auto-reload.
static void timer3_run_once(uint32 count)
{
    TCNTB3 = count;
    set_field(TCON, TCON_FIELD_MASK, TCON_T3_SHIFT, TCON_UPDATE);
    set_field(TCON, TCON_FIELD_MASK, TCON_T3_SHIFT, TCON_START);
}

// One period of timer 3: wait for the count to load, then to run out.
static void timer3_wait_once(uint32 prescaler, uint32 mux, uint32 count)
{
    timer3_set_clock(prescaler, mux);
    timer3_run_once(count);
    while (TCNTO3 == 0) {
    }
    while (TCNTO3 != 0) {
    }
}

void timer3_delay_ms(uint16 n)
{
    for (uint16 i = 0; i < n; i++)
        timer3_wait_once(T3_MS_PRESCALER, T3_MS_MUX, T3_MS_COUNT);
}

void timer3_delay_s(uint16 n)
{
    for (uint16 i = 0; i < n; i++)
        timer3_wait_once(T3_S_PRESCALER, T3_S_MUX, T3_S_COUNT);
}

void timer3_start(void)
{
    timer3_start_timeout(STOPWATCH_COUNT);
}

uint16 timer3_stop(void)
{
    TCON &= ~(TCON_START << TCON_T3_SHIFT);
    return static_cast<uint16>(STOPWATCH_COUNT - TCNTO3);
}

void timer3_start_timeout(uint16 n)
{
    timer3_set_clock(T3_10KHZ_PRESCALER, T3_10KHZ_MUX);
    if (n == 0) {
        // A zero count would never show as loaded: load it, leave the timer
        // stopped, and the time-out reads as run out at once.
        TCNTB3 = 0;
        set_field(TCON, TCON_FIELD_MASK, TCON_T3_SHIFT, TCON_UPDATE);
        set_field(TCON, TCON_FIELD_MASK, TCON_T3_SHIFT, 0);
        return;
    }
    timer3_run_once(n);
    while (TCNTO3 == 0) {
    }
}

uint16 timer3_timeout(void)
{
    return TCNTO3 == 0 ? 1 : 0;
}

static void timer0_set_clock(uint32 prescaler, uint32 mux)
{
    set_field(TCFG0, PRESCALER_MASK, PRESCALER0_SHIFT, prescaler);
    set_field(TCFG1, MUX_MASK, MUX0_SHIFT, mux);
}

void timer0_open_tick(void (*isr)(void), uint16 tps)
{
    if (tps == 0)  // no rate to give: timer 0 stays closed
        return;
    sys_open_isr(pISR_TIMER0, isr, BIT_TIMER0);
    for (const TickRange &r : tick_ranges) {
        if (tps <= r.max_tps) {
            timer0_set_clock(r.prescaler, r.mux);
            TCNTB0 = r.clock / tps;
            break;
        }
    }
    set_field(TCON, TCON_FIELD_MASK, TCON_T0_SHIFT, TCON_UPDATE | TCON_RELOAD);
    set_field(TCON, TCON_FIELD_MASK, TCON_T0_SHIFT, TCON_START | TCON_RELOAD);
}

void timer0_open_ms(void (*isr)(void), uint16 ms, uint8 mode)
{
    if (ms > T0_MAX_MS)
        ms = T0_MAX_MS;
    sys_open_isr(pISR_TIMER0, isr, BIT_TIMER0);
    timer0_set_clock(T0_MS_PRESCALER, T0_MS_MUX);
    TCNTB0 = ms * T0_COUNTS_PER_MS;
    set_field(TCON, TCON_FIELD_MASK, TCON_T0_SHIFT, (uint32)(mode << TCON_RELOAD_SHIFT) | TCON_UPDATE);
    set_field(TCON, TCON_FIELD_MASK, TCON_T0_SHIFT, (uint32)(mode << TCON_RELOAD_SHIFT) | TCON_START);
}

void timer0_close(void)
{
    TCNTB0 = 0;
    TCMPB0 = 0;
    set_field(TCON, TCON_FIELD_MASK, TCON_T0_SHIFT, TCON_UPDATE);
    set_field(TCON, TCON_FIELD_MASK, TCON_T0_SHIFT, 0);
    sys_close_isr(pISR_TIMER0, isr_TIMER0_dummy, BIT_TIMER0);
}
