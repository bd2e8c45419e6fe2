// UDA1341TS over L3: one address byte (device address and transfer type),
// then data bytes of that type.
#include "uda1341ts.h"

#include "l3.h"

constexpr uint8 ADDRESS = 0x05;  // the codec's 6-bit L3 address
constexpr uint8 DATA0 = 0x0;     // direct and extended control registers
constexpr uint8 DATA1 = 0x1;     // defined, never sent
constexpr uint8 STATUS = 0x2;    // status registers
constexpr uint8 EA = 0x18 << 3;  // DATA0 extended address prefix (+ register)
constexpr uint8 ED = 0x7 << 5;   // DATA0 extended data prefix (+ 5-bit value)

constexpr uint8 address_byte(uint8 type)
{
    return static_cast<uint8>((ADDRESS << 2) | type);
}
constexpr uint8 ADDR_DATA0 = address_byte(DATA0);
constexpr uint8 ADDR_STATUS = address_byte(STATUS);
static_assert(ADDR_DATA0 == 0x14 && address_byte(DATA1) == 0x15 && ADDR_STATUS == 0x16);

// Status register 0: reset, system clock, input format.
constexpr uint8 STATUS0_RESET = 1U << 6;
constexpr uint8 STATUS0_SC_256FS = 2U << 4;
constexpr uint8 STATUS0_IF_IIS = 0U << 1;
constexpr uint8 STATUS0_WORKING = STATUS0_SC_256FS | STATUS0_IF_IIS;
static_assert((STATUS0_RESET | STATUS0_WORKING) == 0x60 && STATUS0_WORKING == 0x20);

// Status register 1 (bit 7 selects it): converter power in bits 1 and 0.
constexpr uint8 STATUS1 = 1U << 7;

// DATA0 direct registers, chosen by bits 7:6.
constexpr uint8 DATA0_VOLUME_MASK = 0x3f;  // 00: attenuation, 0 = loudest
constexpr uint8 DATA0_MODE = 2U << 6;      // 10: de-emphasis, mute, peak detection
constexpr uint32 MUTE_SHIFT = 2;

// Extended register 2: microphone sensitivity (bits 4:2) and mixer mode (1:0).
constexpr uint8 EXT_MIC_MIXER = 2;
constexpr uint8 MIXER_INPUT1 = 1;
constexpr uint8 MIC_SENSITIVITY_0 = 0U << 2;
static_assert((EA | EXT_MIC_MIXER) == 0xc2 && (ED | MIC_SENSITIVITY_0 | MIXER_INPUT1) == 0xe1);

static uint8 volume;
static uint8 state;

void uda1341ts_init(void)
{
    L3_init();
    L3_putByte(ADDR_STATUS, L3_ADDR_MODE);
    L3_putByte(STATUS0_RESET | STATUS0_WORKING, L3_DATA_MODE);
    L3_putByte(STATUS0_WORKING, L3_DATA_MODE);
    L3_putByte(ADDR_DATA0, L3_ADDR_MODE);
    L3_putByte(EA | EXT_MIC_MIXER, L3_DATA_MODE);
    L3_putByte(ED | MIC_SENSITIVITY_0 | MIXER_INPUT1, L3_DATA_MODE);
    uda1341ts_setvol(VOL_MED);
    uda1341ts_on(UDA_DAC);
    uda1341ts_on(UDA_ADC);
}

void uda1341ts_mute(uint8 on)
{
    L3_putByte(ADDR_DATA0, L3_ADDR_MODE);
    L3_putByte(static_cast<uint8>(DATA0_MODE | ((on & 1U) << MUTE_SHIFT)), L3_DATA_MODE);
}

static void send_power(void)
{
    L3_putByte(ADDR_STATUS, L3_ADDR_MODE);
    L3_putByte(state, L3_DATA_MODE);
}

void uda1341ts_on(uint8 converter)
{
    state = static_cast<uint8>(state | converter | STATUS1);
    send_power();
}

void uda1341ts_off(uint8 converter)
{
    state = static_cast<uint8>(state & ~converter);
    send_power();
}

uint8 uda1341ts_status(uint8 converter)
{
    return (state >> (converter - 1)) & 1U;
}

void uda1341ts_setvol(uint8 vol)
{
    L3_putByte(ADDR_DATA0, L3_ADDR_MODE);
    L3_putByte(static_cast<uint8>((VOL_MAX - vol) & DATA0_VOLUME_MASK), L3_DATA_MODE);
    volume = vol;
}

uint8 uda1341ts_getvol(void)
{
    return volume;
}
