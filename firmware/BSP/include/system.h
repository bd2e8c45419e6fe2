// Start-up of the S3C44B0X, fatal traps and interrupt masking at the core.
#ifndef SYSTEM_H
#define SYSTEM_H

#include "common_types.h"
#include "s3c44b0x.h"

// Takes the chip from whatever the monitor left to SVC mode on svc_stack,
// 64 MHz, vectored IRQs, every source masked and trapped, ports, display and
// UART0 set up. Must be the first call of main (it moves the stack, see system.cpp).
void sys_init(void);

// The SVC stack the firmware runs on from sys_init on. The monitor's (256
// bytes under SVCSTACK) is smaller than the deepest screen needs; the build
// checks every mode's worst case against its stack (check_stack.cmake).
#define SVC_STACK_BYTES (1024)
extern "C" uint32 svc_stack[SVC_STACK_BYTES / sizeof(uint32)];

// Idles the core until the next interrupt.
void sleep(void);

// The rule by which a driver opens an interrupt: isr into its vector slot,
// a stale request of source `bit` dropped through I_ISPC, then the source
// unmasked in INTMSK along with `also` (the global mask bit unless said).
void sys_open_isr(volatile uint32 &slot, void (*isr)(void), uint32 bit, uint32 also = BIT_GLOBAL);
// And closes it: the source masked, its fatal trap back in the slot.
void sys_close_isr(volatile uint32 &slot, void (*trap)(void), uint32 bit);

// reg's bits in `mask` set to those of `bits`, the others kept, with IRQ and
// FIQ off at the core: for registers that a handler also changes (INTMSK,
// TCON, TCFG0, TCFG1), whose read-modify-write a handler in between undoes.
void sys_write_bits(volatile uint32 &reg, uint32 mask, uint32 bits);

// Fatal traps: report on UART0, show three bars on the display, hang.
[[noreturn]] void isr_SWI_dummy(void);
[[noreturn]] void isr_UNDEF_dummy(void);
[[noreturn]] void isr_IRQ_dummy(void);
[[noreturn]] void isr_FIQ_dummy(void);
[[noreturn]] void isr_PABORT_dummy(void);
[[noreturn]] void isr_DABORT_dummy(void);
[[noreturn]] void isr_ADC_dummy(void);
[[noreturn]] void isr_RTC_dummy(void);
[[noreturn]] void isr_UTXD1_dummy(void);
[[noreturn]] void isr_UTXD0_dummy(void);
[[noreturn]] void isr_SIO_dummy(void);
[[noreturn]] void isr_IIC_dummy(void);
[[noreturn]] void isr_URXD1_dummy(void);
[[noreturn]] void isr_URXD0_dummy(void);
[[noreturn]] void isr_TIMER5_dummy(void);
[[noreturn]] void isr_TIMER4_dummy(void);
[[noreturn]] void isr_TIMER3_dummy(void);
[[noreturn]] void isr_TIMER2_dummy(void);
[[noreturn]] void isr_TIMER1_dummy(void);
[[noreturn]] void isr_TIMER0_dummy(void);
[[noreturn]] void isr_UERR01_dummy(void);
[[noreturn]] void isr_WDT_dummy(void);
[[noreturn]] void isr_BDMA1_dummy(void);
[[noreturn]] void isr_BDMA0_dummy(void);
[[noreturn]] void isr_ZDMA1_dummy(void);
[[noreturn]] void isr_ZDMA0_dummy(void);
[[noreturn]] void isr_TICK_dummy(void);
[[noreturn]] void isr_PB_dummy(void);
[[noreturn]] void isr_ETHERNET_dummy(void);
[[noreturn]] void isr_TS_dummy(void);
[[noreturn]] void isr_KEYPAD_dummy(void);
[[noreturn]] void isr_USB_dummy(void);

// INT_DISABLE ... INT_ENABLE: a critical section with IRQ and FIQ off at the
// core. INT_DISABLE opens a block and keeps the CPSR in a local of it;
// INT_ENABLE puts I, F and the mode back as they were and closes the block.
// Use them as a pair in one function; pairs nest. The CPSR stays in a compiler
// variable rather than on a stack pushed behind the compiler's back, so sp
// relative code between the two stays correct.
#define INT_DISABLE { const uint32 int_saved_cpsr_ = cpu_irq_fiq_disable();
#define INT_ENABLE  cpu_cpsr_restore(int_saved_cpsr_); }

#define CPSR_IRQ_FIQ_BITS (0xc0U)

// Sets I and F, returns the CPSR as it was.
[[gnu::always_inline]] inline uint32 cpu_irq_fiq_disable(void)
{
    uint32 cpsr, masked;
    asm volatile("mrs %0, cpsr\n\t"
                 "orr %1, %0, %2\n\t"
                 "msr cpsr_c, %1"
                 : "=&r"(cpsr), "=r"(masked)
                 : "I"(CPSR_IRQ_FIQ_BITS)
                 : "memory");
    return cpsr;
}

// Writes back the control byte (I, F, mode) saved by cpu_irq_fiq_disable.
[[gnu::always_inline]] inline void cpu_cpsr_restore(uint32 cpsr)
{
    asm volatile("msr cpsr_c, %0" : : "r"(cpsr) : "memory");
}

#endif
