// Start-up of the S3C44B0X, the interrupt vector table's fatal traps, idle.
#include "system.h"

#include "s3c44b0x.h"
#include "s3cev40.h"
#include "segs.h"
#include "uart.h"

// Processor modes, the low five bits of the CPSR. Plain literals: the start-up
// assembly below uses them too.
#define USRMODE   0x10
#define FIQMODE   0x11
#define IRQMODE   0x12
#define SVCMODE   0x13
#define ABTMODE   0x17
#define UNDMODE   0x1b
#define SYSMODE   0x1f
#define MODE_MASK 0x1f

#define STR_(x) #x
#define STR(x)  STR_(x)

constexpr uint32 CPSR_F_SHIFT = 6;
constexpr uint32 CPSR_I_SHIFT = 7;
constexpr uint32 CPSR_F = 1U << CPSR_F_SHIFT;
constexpr uint32 CPSR_I = 1U << CPSR_I_SHIFT;

[[gnu::always_inline]] static inline uint32 cpsr_read(void)
{
    uint32 cpsr;
    asm volatile("mrs %0, cpsr" : "=r"(cpsr) : : "memory");
    return cpsr;
}

[[gnu::always_inline]] static inline void cpsr_write_c(uint32 cpsr)
{
    asm volatile("msr cpsr_c, %0" : : "r"(cpsr) : "memory");
}

// Changes the banked sp and lr under the compiler's feet: only for code that
// holds nothing on either stack. sys_recovery does its switch in assembly.
#define SET_OPMODE(mode)   cpsr_write_c((cpsr_read() & ~(uint32)MODE_MASK) | (mode))
#define SET_IRQFLAG(value) cpsr_write_c((cpsr_read() & ~CPSR_I) | ((uint32)(value) << CPSR_I_SHIFT))
#define SET_FIQFLAG(value) cpsr_write_c((cpsr_read() & ~CPSR_F) | ((uint32)(value) << CPSR_F_SHIFT))

// Start-up values, in the order sys_init writes them.
constexpr uint32 WTCON_OFF = 0x0;  // no timer, no interrupt, no reset
constexpr uint32 PLL_MDIV = 0x38, PLL_PDIV = 0x2, PLL_SDIV = 0x1;
constexpr uint32 PLLCON_64MHZ =
        (PLL_MDIV << PLLCON_MDIV_SHIFT) | (PLL_PDIV << PLLCON_PDIV_SHIFT) | (PLL_SDIV << PLLCON_SDIV_SHIFT);
static_assert(PLLCON_64MHZ == 0x38021);
static_assert((PLL_MDIV + 8) * CLKIN / ((PLL_PDIV + 2) * (1U << PLL_SDIV)) == MCLK);
// Slow mode off, so MCLK comes from the PLL; the divider for slow mode is 8.
constexpr uint32 CLKSLOW_DIVIDER = 8;
constexpr uint32 CLKSLOW_PLL = CLKSLOW_DIVIDER << CLKSLOW_VAL_SHIFT;
static_assert(CLKSLOW_PLL == 0x8 && !(CLKSLOW_PLL & (CLKSLOW_SLOW | CLKSLOW_PLL_OFF)));
constexpr uint32 CLKCON_ALL_ON = CLKCON_PWMTIMER | CLKCON_ZDMA | CLKCON_SIO | CLKCON_LCDC | CLKCON_BDMA |
                                 CLKCON_UART0 | CLKCON_UART1 | CLKCON_GPIO | CLKCON_RTC | CLKCON_ADC |
                                 CLKCON_IIC | CLKCON_IIS;
static_assert(CLKCON_ALL_ON == 0x7ff8);
constexpr uint32 SBUSCON_PRIORITIES = SBUSCON_FIXED | (PRIORITY_ORDER << SBUSCON_PRIORITY_SHIFT);
static_assert(SBUSCON_PRIORITIES == 0x8000001b);
constexpr uint32 I_PMST_PRIORITIES = I_PMST_MODE | I_PMST_FIXED_ALL | (PRIORITY_ORDER << I_PMST_ORDER_SHIFT);
constexpr uint32 I_PSLV_PRIORITIES = PRIORITY_ORDER | (PRIORITY_ORDER << I_PSLV_GROUP_SHIFT) |
                                     (PRIORITY_ORDER << 2 * I_PSLV_GROUP_SHIFT) |
                                     (PRIORITY_ORDER << 3 * I_PSLV_GROUP_SHIFT);
static_assert(I_PMST_PRIORITIES == 0x1f1b && I_PSLV_PRIORITIES == 0x1b1b1b1b);
constexpr uint32 EXTINTPND_NONE = 0x0;
constexpr uint32 INTCON_VECTORED_IRQ = INTCON_FIQ_DISABLE;  // vectored, IRQ line on, FIQ line off

// Port set-up for the S3CEV40. Data registers go all ones first, so every pin
// that becomes an output starts high (LEDs dark, L3 lines idle).
constexpr uint32 PDAT_ALL_HIGH = 0xffffffff;
// Pin functions in the tables below: ports A and B (one bit), the others (two).
constexpr uint32 OUT1 = PCON1_OUTPUT, BUS = PCON1_FUNCTION;
constexpr uint32 IN = PCON_INPUT, OUT = PCON_OUTPUT, F1 = PCON_FUNCTION1, F2 = PCON_FUNCTION2;
// PA0 and PA8, PA9 (L3) out, PA1..PA7 address lines.
constexpr uint32 PCONA_BOARD = pcon1_pins({OUT1, BUS, BUS, BUS, BUS, BUS, BUS, BUS, OUT1, OUT1});
// SDRAM and chip selects; PB4, PB5 (L3) and PB9, PB10 (LEDs) out.
constexpr uint32 PCONB_BOARD = pcon1_pins({BUS, BUS, BUS, BUS, OUT1, OUT1, BUS, OUT1, BUS, OUT1, OUT1});
constexpr uint32 PCONC_BOARD = pcon2_pins({F2, F2, F2, F2, OUT, OUT, OUT, OUT,
                                           OUT, OUT, F2, F2, F2, F2, OUT, OUT});
constexpr uint32 PUPC_BOARD = pin_bits({0, 1, 3, 4, 5, 6, 7, 10, 12, 15});
constexpr uint32 PCOND_BOARD = pcon2_pins({F1, F1, F1, F1, F1, F1, F1, F1});  // LCD lines
constexpr uint32 PUPD_BOARD = pin_bits({0, 1, 2, 3, 4, 5, 6, 7});
// PE0 out, PE1 TxD0, PE2 RxD0, PE3 TOUT0, PE4..PE7 out (touchscreen plates), PE8 CODECLK.
constexpr uint32 PCONE_BOARD = pcon2_pins({OUT, F1, F1, F1, OUT, OUT, OUT, OUT, F1});
constexpr uint32 PUPE_BOARD = pin_bits({0, 1, 3, 4, 5, 6, 7});
constexpr uint32 PCONF_BOARD = pconf_pins({F1, F1, OUT, IN, OUT, OUT, OUT, IN, IN});
constexpr uint32 PUPF_BOARD = pin_bits({2, 4, 5, 6});
// EINT0..EINT3, PG4 and PG5 out, EINT6/EINT7 (push buttons).
constexpr uint32 PCONG_BOARD = pcon2_pins({F2, F2, F2, F2, OUT, OUT, F2, F2});
constexpr uint32 PUPG_BOARD = pin_bits({4, 5});
constexpr uint32 SPUCR_BOARD = SPUCR_PULLUP_D15_0 | SPUCR_PULLUP_D31_16 | SPUCR_HIZ_STOP;
static_assert(PCONA_BOARD == 0xfe && PCONB_BOARD == 0x14f && PCONC_BOARD == 0x5ff555ff && PUPC_BOARD == 0x94fb);
static_assert(PCOND_BOARD == 0xaaaa && PUPD_BOARD == 0xff && PCONE_BOARD == 0x255a9 && PUPE_BOARD == 0xfb);
static_assert(PCONF_BOARD == 0x251a && PUPF_BOARD == 0x74 && PCONG_BOARD == 0xf5ff && PUPG_BOARD == 0x30);
static_assert(SPUCR_BOARD == 0x7);
// EINT1 (keypad), EINT2 (touchscreen), EINT6 and EINT7 (push buttons) on falling edges.
constexpr uint32 EXTINT_BOARD = extint(1, EXTINT_FALLING) | extint(2, EXTINT_FALLING) |
                                extint(6, EXTINT_FALLING) | extint(7, EXTINT_FALLING);
static_assert(EXTINT_BOARD == 0x22000220);

constexpr uint8 SEGS_THREE_BARS = 0x75;     // segments a, d and g

static void port_init(void)
{
    PDATA = PDAT_ALL_HIGH;
    PCONA = PCONA_BOARD;
    PDATB = PDAT_ALL_HIGH;
    PCONB = PCONB_BOARD;
    PDATC = PDAT_ALL_HIGH;
    PCONC = PCONC_BOARD;
    PUPC = PUPC_BOARD;
    PDATD = PDAT_ALL_HIGH;
    PCOND = PCOND_BOARD;
    PUPD = PUPD_BOARD;
    PDATE = PDAT_ALL_HIGH;
    PCONE = PCONE_BOARD;
    PUPE = PUPE_BOARD;
    PDATF = PDAT_ALL_HIGH;
    PCONF = PCONF_BOARD;
    PUPF = PUPF_BOARD;
    PDATG = PDAT_ALL_HIGH;
    PCONG = PCONG_BOARD;
    PUPG = PUPG_BOARD;
    SPUCR = SPUCR_BOARD;
    EXTINT = EXTINT_BOARD;
}

#define INSTALL_TRAP(name) pISR_##name = reinterpret_cast<uint32>(isr_##name##_dummy)

static void install_dummy_isr(void)
{
    INSTALL_TRAP(SWI);
    INSTALL_TRAP(UNDEF);
    INSTALL_TRAP(IRQ);
    INSTALL_TRAP(FIQ);
    INSTALL_TRAP(PABORT);
    INSTALL_TRAP(DABORT);
    INSTALL_TRAP(ADC);
    INSTALL_TRAP(RTC);
    INSTALL_TRAP(UTXD1);
    INSTALL_TRAP(UTXD0);
    INSTALL_TRAP(SIO);
    INSTALL_TRAP(IIC);
    INSTALL_TRAP(URXD1);
    INSTALL_TRAP(URXD0);
    INSTALL_TRAP(TIMER5);
    INSTALL_TRAP(TIMER4);
    INSTALL_TRAP(TIMER3);
    INSTALL_TRAP(TIMER2);
    INSTALL_TRAP(TIMER1);
    INSTALL_TRAP(TIMER0);
    INSTALL_TRAP(UERR01);
    INSTALL_TRAP(WDT);
    INSTALL_TRAP(BDMA1);
    INSTALL_TRAP(BDMA0);
    INSTALL_TRAP(ZDMA1);
    INSTALL_TRAP(ZDMA0);
    INSTALL_TRAP(TICK);
    INSTALL_TRAP(PB);
    INSTALL_TRAP(ETHERNET);
    INSTALL_TRAP(TS);
    INSTALL_TRAP(KEYPAD);
    INSTALL_TRAP(USB);
}

static void show_sys_info(void)
{
}

// 8-byte aligned, as the procedure call standard wants the stack.
[[gnu::aligned(8)]] uint32 svc_stack[SVC_STACK_BYTES / sizeof(uint32)];

// sys_recovery: moves the live stack of the mode the monitor started us in
// (SVC, FIQ, IRQ, ABT or UND) to the top of svc_stack and continues there in
// SVC mode; in USR, SYS or an unknown mode it hangs silently (UART0 is not
// set up yet).
//
// Every word at A in [sp, top of this mode) goes to A - (top - svc_stack's
// top), so the frames of main and sys_init keep their layout, and sp is
// rebased by the same distance. Nothing else is rebased: the firmware is
// built without a frame pointer (-fomit-frame-pointer), so there are no frame
// records chaining stack addresses, and main calls sys_init first, so no
// caller holds the address of a stack object, in a register or on the stack,
// across this call. r8-r11 are carried over explicitly because FIQ mode banks
// them. svc_stack lies in the image, far below the monitor's stacks, so the
// two areas never overlap. Runs with every interrupt source masked, so
// nothing pushes meanwhile.
[[gnu::naked, gnu::noinline]] static void sys_recovery(void)
{
    asm volatile(
        "   mrs   r0, cpsr\n"
        "   and   r0, r0, #" STR(MODE_MASK) "\n"
        "   ldr   r2, =" STR(SVCSTACK) "\n"
        "   cmp   r0, #" STR(SVCMODE) "\n"
        "   beq   1f\n"
        "   ldr   r2, =" STR(FIQSTACK) "\n"
        "   cmp   r0, #" STR(FIQMODE) "\n"
        "   beq   1f\n"
        "   ldr   r2, =" STR(IRQSTACK) "\n"
        "   cmp   r0, #" STR(IRQMODE) "\n"
        "   beq   1f\n"
        "   ldr   r2, =" STR(ABTSTACK) "\n"
        "   cmp   r0, #" STR(ABTMODE) "\n"
        "   beq   1f\n"
        "   ldr   r2, =" STR(UNDSTACK) "\n"
        "   cmp   r0, #" STR(UNDMODE) "\n"
        "   beq   1f\n"
        "0: b     0b\n"                       // USR, SYS or invalid
        "1: mov   r12, sp\n"                  // r12: source, bottom of the live stack
        "   ldr   r1, =svc_stack + " STR(SVC_STACK_BYTES) "\n"
        "   sub   r3, r2, r12\n"              // bytes in use
        "   sub   r3, r1, r3\n"               // r3: the new SVC sp
        "   mov   r1, r3\n"                   // r1: destination
        "   mov   sp, r2\n"                   // this mode's stack is left empty
        "2: cmp   r12, r2\n"
        "   ldrlo r0, [r12], #4\n"
        "   strlo r0, [r1], #4\n"
        "   blo   2b\n"
        "   stmdb r3, {r8-r11}\n"             // free SVC stack below the new sp
        "   mov   r2, lr\n"
        "   mrs   r0, cpsr\n"
        "   bic   r0, r0, #" STR(MODE_MASK) "\n"
        "   orr   r0, r0, #" STR(SVCMODE) "\n"
        "   msr   cpsr_c, r0\n"               // SVC; I and F as they were
        "   ldmdb r3, {r8-r11}\n"
        "   mov   sp, r3\n"
        "   bx    r2\n"
        "   .ltorg\n");
}

void sys_init(void)
{
    WTCON = WTCON_OFF;
    INTMSK = ~BIT_GLOBAL;  // every source masked before the stack moves
    // From any start mode, SVC included, onto svc_stack in SVC mode.
    sys_recovery();
    LOCKTIME = LOCKTIME_MAX;
    PLLCON = PLLCON_64MHZ;
    CLKSLOW = CLKSLOW_PLL;
    CLKCON = CLKCON_ALL_ON;
    SBUSCON = SBUSCON_PRIORITIES;
    SYSCFG = SYSCFG_CACHE_OFF;
    I_PMST = I_PMST_PRIORITIES;
    I_PSLV = I_PSLV_PRIORITIES;
    INTMOD = INTMOD_ALL_IRQ;
    install_dummy_isr();
    EXTINTPND = EXTINTPND_NONE;
    I_ISPC = BIT_ADC;  // bit 0 alone, not all ones
    INTCON = INTCON_VECTORED_IRQ;
    SET_IRQFLAG(0);
    SET_FIQFLAG(1);
    port_init();
    segs_init();
    uart0_init();
    show_sys_info();
}

void sleep(void)
{
    CLKCON |= CLKCON_IDLE;
}

void sys_write_bits(volatile uint32 &reg, uint32 mask, uint32 bits)
{
    INT_DISABLE
    reg = (reg & ~mask) | (bits & mask);
    INT_ENABLE
}

void sys_open_isr(volatile uint32 &slot, void (*isr)(void), uint32 bit, uint32 also)
{
    slot = reinterpret_cast<uint32>(isr);
    I_ISPC = bit;
    sys_write_bits(INTMSK, also | bit, 0);
}

void sys_close_isr(volatile uint32 &slot, void (*trap)(void), uint32 bit)
{
    sys_write_bits(INTMSK, bit, bit);
    slot = reinterpret_cast<uint32>(trap);
}

// Fatal traps: never return, never acknowledge; the watchdog is off, so the
// board stays like this until reset.
#define FATAL_TRAP(name)                                                         \
    void isr_##name##_dummy(void)                                                \
    {                                                                            \
        uart0_puts("\n\n*** ERROR FATAL: ejecutando isr_" #name "_dummy");       \
        SEGS = SEGS_THREE_BARS;                                                  \
        for (;;) {                                                               \
        }                                                                        \
    }

FATAL_TRAP(SWI)
FATAL_TRAP(UNDEF)
FATAL_TRAP(IRQ)
FATAL_TRAP(FIQ)
FATAL_TRAP(PABORT)
FATAL_TRAP(DABORT)
FATAL_TRAP(ADC)
FATAL_TRAP(RTC)
FATAL_TRAP(UTXD1)
FATAL_TRAP(UTXD0)
FATAL_TRAP(SIO)
FATAL_TRAP(IIC)
FATAL_TRAP(URXD1)
FATAL_TRAP(URXD0)
FATAL_TRAP(TIMER5)
FATAL_TRAP(TIMER4)
FATAL_TRAP(TIMER3)
FATAL_TRAP(TIMER2)
FATAL_TRAP(TIMER1)
FATAL_TRAP(TIMER0)
FATAL_TRAP(UERR01)
FATAL_TRAP(WDT)
FATAL_TRAP(BDMA1)
FATAL_TRAP(BDMA0)
FATAL_TRAP(ZDMA1)
FATAL_TRAP(ZDMA0)
FATAL_TRAP(TICK)
FATAL_TRAP(PB)
FATAL_TRAP(ETHERNET)
FATAL_TRAP(TS)
FATAL_TRAP(KEYPAD)
FATAL_TRAP(USB)
