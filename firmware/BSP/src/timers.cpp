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

// The clocks of timer0_open_ms and timer4_open_ms: prescaler, divider, steps
// a millisecond. Timer 4 divides by 16 at most (its /32 is the TCLK input).
struct MsClock {
    uint32 prescaler, mux, counts_per_ms;
    constexpr uint16 max_ms() const { return static_cast<uint16>(MAX_UINT16 / counts_per_ms); }
};
constexpr MsClock T0_MS = {0xc7, MUX_DIV32, 10};  // 0.1 ms steps
constexpr MsClock T4_MS = {0xc7, MUX_DIV16, 20};  // 0.05 ms steps
static_assert(MCLK / (T0_MS.prescaler + 1) / mux_divider(T0_MS.mux) == T0_MS.counts_per_ms * 1000);
static_assert(MCLK / (T4_MS.prescaler + 1) / mux_divider(T4_MS.mux) == T4_MS.counts_per_ms * 1000);
static_assert(T0_MS.max_ms() == 6553);

// Busy-wait calibration.
constexpr uint32 CALIBRATION_LOOPS = 1000000;
constexpr uint64 STOPWATCH_STEPS_PER_S = 10000;

static uint32 loop_ms;
static uint32 loop_s;

// TCON, TCFG0 and TCFG1 are shared with the handlers that start and stop
// timers: every field is written with interrupts off.
static void set_field(volatile uint32 &reg, uint32 mask, uint32 shift, uint32 value)
{
    sys_write_bits(reg, mask << shift, value << shift);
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
    sys_write_bits(TCON, TCON_START << TCON_T3_SHIFT, 0);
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

// Timers 0 and 4 with an interrupt of their own: the prescaler and divider
// fields of timer n, and its TCON field.
constexpr uint32 PRESCALER_SHIFT_PER_PAIR = PRESCALER1_SHIFT - PRESCALER0_SHIFT;
constexpr uint32 MUX_SHIFT_PER_TIMER = MUX1_SHIFT - MUX0_SHIFT;

static void timer_open_ms(uint32 n, const MsClock &clock, volatile uint32 &slot, uint32 bit, void (*isr)(void),
                          uint16 ms, uint8 mode)
{
    if (ms > clock.max_ms())
        ms = clock.max_ms();
    sys_open_isr(slot, isr, bit);
    set_field(TCFG0, PRESCALER_MASK, n / 2 * PRESCALER_SHIFT_PER_PAIR, clock.prescaler);
    set_field(TCFG1, MUX_MASK, n * MUX_SHIFT_PER_TIMER, clock.mux);
    TCNTB(n) = ms * clock.counts_per_ms;
    set_field(TCON, TCON_FIELD_MASK, TCON_SHIFTS[n], (uint32)(mode << TCON_RELOAD_SHIFT) | TCON_UPDATE);
    set_field(TCON, TCON_FIELD_MASK, TCON_SHIFTS[n], (uint32)(mode << TCON_RELOAD_SHIFT) | TCON_START);
}

static void timer_close(uint32 n, volatile uint32 &slot, uint32 bit, void (*trap)(void))
{
    TCNTB(n) = 0;
    TCMPB(n) = 0;
    set_field(TCON, TCON_FIELD_MASK, TCON_SHIFTS[n], TCON_UPDATE);
    set_field(TCON, TCON_FIELD_MASK, TCON_SHIFTS[n], 0);
    sys_close_isr(slot, trap, bit);
}

void timer0_open_ms(void (*isr)(void), uint16 ms, uint8 mode)
{
    timer_open_ms(0, T0_MS, pISR_TIMER0, BIT_TIMER0, isr, ms, mode);
}

void timer0_close(void)
{
    timer_close(0, pISR_TIMER0, BIT_TIMER0, isr_TIMER0_dummy);
}

void timer4_open_ms(void (*isr)(void), uint16 ms, uint8 mode)
{
    timer_open_ms(4, T4_MS, pISR_TIMER4, BIT_TIMER4, isr, ms, mode);
}

void timer4_close(void)
{
    timer_close(4, pISR_TIMER4, BIT_TIMER4, isr_TIMER4_dummy);
}
