// Heart-beat and step emulator on timers 3 and 2, and its operator console on
// UART0: receive by interrupt, transmit through a queue and a transmit handler.
#include "sensorsEmulator.h"

#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"
#include "uart.h"

// Clocks the emulator needs (CLKCON).
constexpr uint32 CLKCON_EMULATOR = CLKCON_PWMTIMER | CLKCON_BDMA | CLKCON_UART0 | CLKCON_GPIO;
static_assert(CLKCON_EMULATOR == 0x588);

// Port E pins 1 (TxD0) and 2 (RxD0): their first function, pull-ups off.
constexpr uint32 PIN_TXD0 = 1, PIN_RXD0 = 2;
constexpr uint32 PCONE_UART0_MASK = pcon2(PIN_TXD0, PCON_FIELD) | pcon2(PIN_RXD0, PCON_FIELD);
constexpr uint32 PCONE_UART0 = pcon2(PIN_TXD0, PCON_FUNCTION1) | pcon2(PIN_RXD0, PCON_FUNCTION1);
static_assert(PCONE_UART0_MASK == 0x3c && PCONE_UART0 == 0x28);
constexpr uint32 PUPE_UART0_OFF = pin_bits({PIN_TXD0, PIN_RXD0});

// UART0: the console's line, no FIFOs, both directions by interrupt.
constexpr uint32 UFCON_FIFO_OFF = 0x0;

// Timers 2 and 3 share prescaler 1 and divide by 32: 10 kHz.
constexpr uint32 PRESCALER_10KHZ = 0xc7;
constexpr uint32 MUX_DIVIDER = 32;
constexpr uint32 TIMER_HZ = MCLK / (PRESCALER_10KHZ + 1) / MUX_DIVIDER;
static_assert(TIMER_HZ == 10000);

// The two values a reload writes into a timer's TCON field.
constexpr uint32 TCON_UPDATE_RELOAD = TCON_UPDATE | TCON_RELOAD;
constexpr uint32 TCON_START_RELOAD = TCON_START | TCON_RELOAD;
static_assert(TCON_UPDATE_RELOAD == 0xa && TCON_START_RELOAD == 0x9);

// Rate -> timer count: 60 s worth of ticks per event, rounded to nearest,
// held to 16 bits (rates 0 to 9 do not fit).
constexpr uint32 SECONDS_PER_MIN = 60;
constexpr uint32 TICKS_PER_MIN = TIMER_HZ * SECONDS_PER_MIN;
constexpr uint32 RATES = 256;

struct TablaCuentas {
    uint16 count[RATES];
    constexpr uint16 operator[](uint32 rate) const { return count[rate]; }
};

constexpr TablaCuentas hacerCntb(void)
{
    TablaCuentas t{};
    for (uint32 r = 0; r < RATES; r++) {
        uint32 rounded = r == 0 ? MAX_UINT32 : (2 * TICKS_PER_MIN + r) / (2 * r);
        t.count[r] = static_cast<uint16>(rounded > MAX_UINT16 ? MAX_UINT16 : rounded);
    }
    return t;
}

static constexpr TablaCuentas cntb = hacerCntb();
static_assert(sizeof(cntb) == 512);
static_assert(cntb[0] == 65535 && cntb[9] == 65535);
static_assert(cntb[10] == 60000 && cntb[11] == 54545 && cntb[28] == 21429 && cntb[60] == 10000);
static_assert(cntb[128] == 4688 && cntb[200] == 3000 && cntb[255] == 2353);

// Console limits.
constexpr uint8 LATIDOS_MIN = 28;
constexpr uint8 LATIDOS_MAX = 255;
constexpr uint8 PASOS_STOPPED = 0;
constexpr uint8 PASOS_MIN = 10;
constexpr uint8 PASOS_MAX = 200;
constexpr uint8 PASOS_RESUME = 10;
constexpr int16 SMALL_STEP = 1;
constexpr int16 BIG_STEP = 10;

// Console keys that change a rate: which one and by how much. A rise is
// taken while the new rate stays within the top limit, a fall while it stays
// within the bottom one, and the step rate changes only while walking; the
// rate's timer is reprogrammed in every case.
struct Cambio {
    char tecla;
    boolean pasos;  // the step rate, else the heart rate
    int16 delta;
};
constexpr Cambio CAMBIOS[] = {
    {'1', FALSE, SMALL_STEP}, {'2', FALSE, BIG_STEP}, {'3', FALSE, -SMALL_STEP}, {'4', FALSE, -BIG_STEP},
    {'5', TRUE, SMALL_STEP},  {'6', TRUE, BIG_STEP},  {'7', TRUE, -SMALL_STEP},  {'8', TRUE, -BIG_STEP},
};

// The other console keys.
constexpr char KEY_STOP = 'd';
constexpr char KEY_STOP_UPPER = 'D';
constexpr char KEY_WALK = 'a';
constexpr char KEY_WALK_UPPER = 'A';
constexpr char LINE_FEED = '\n';

// Transmit queue. Full at FIFO_SIZE - 1 bytes.
constexpr uint16 FIFO_SIZE = 1024;
constexpr uint16 FIFO_FULL = FIFO_SIZE - 1;

typedef struct fifo {
    volatile uint16 head;
    volatile uint16 tail;
    volatile uint16 size;
    uint8 buffer[FIFO_SIZE];
} fifo_t;

constexpr uint32 PUTNUM_BUF_SIZE = 4;  // three digits and NUL
constexpr uint32 DECIMAL = 10;

static volatile uint8 latidosPorMin;
static volatile uint8 pasosPorMin;
static fifo_t fifoTX;

// The console answers every key with a menu, but a menu takes 31 ms on the
// line and keys can come every 87 us: a handler that sent it, or even copied
// its 352 bytes into fifoTX, would lose the keys that came meanwhile. So the
// receive handler only records the rates the answer is to show, and the
// transmit handler sends the menus one byte per interrupt, after any text
// queued in fifoTX. A key typed while MENUS_EN_COLA answers already wait
// updates the last of them: the rates shown at the end are always the last.
struct Ritmos {
    uint8 latidos, pasos;
};
constexpr uint8 MENUS_EN_COLA = 16;
static Ritmos menusPendientes[MENUS_EN_COLA];
static uint8 primerMenu, menusEnCola;
// The start-up has queued the banner: the menus go after it.
static boolean bannerEnCola;

// The menu, piece by piece; the rates go where a piece has no text.
enum Cifras : uint8 { TEXTO, LATIDOS, PASOS };
struct Pieza {
    const char *texto;
    Cifras cifras;
};
constexpr Pieza MENU[] = {
    {"\n", TEXTO},
    {"Latidos por minuto: ", TEXTO},
    {nullptr, LATIDOS},
    {" / Pasos por minuto: ", TEXTO},
    {nullptr, PASOS},
    {"\n", TEXTO},
    {"  1 - Incrementar latidos  (+1) \n", TEXTO},
    {"  2 - Incrementar latidos (+10) \n", TEXTO},
    {"  3 - Decrementar latidos  (-1) \n", TEXTO},
    {"  4 - Decrementar latidos (-10) \n", TEXTO},
    {"  d - Detenerse \n", TEXTO},
    {"  a - Comenzar a andar \n", TEXTO},
    {"  5 - Incrementar pasos    (+1) \n", TEXTO},
    {"  6 - Incrementar pasos   (+10) \n", TEXTO},
    {"  7 - Decrementar pasos    (-1) \n", TEXTO},
    {"  8 - Decrementar pasos   (-10) \n", TEXTO},
};
constexpr uint8 PIEZAS = sizeof MENU / sizeof MENU[0];

// The menu going out: the piece and the next letter of it.
static boolean menuEnCurso;
static uint8 pieza;
static const char *letra;
static char cifrasLatidos[PUTNUM_BUF_SIZE], cifrasPasos[PUTNUM_BUF_SIZE];
static const char *textoLatidos, *textoPasos;  // where the digits start in them

static void uart0int_isrTX(void) __attribute__((interrupt("IRQ")));
static void uart0int_isrRX(void) __attribute__((interrupt("IRQ")));

static void fifo_init(fifo_t *pfifo)
{
    pfifo->head = 0;
    pfifo->tail = 0;
    pfifo->size = 0;
}

static void fifo_enqueue(fifo_t *pfifo, uint8 data)
{
    pfifo->buffer[pfifo->tail] = data;
    pfifo->tail = (pfifo->tail + 1) % FIFO_SIZE;
    INT_DISABLE
    pfifo->size = pfifo->size + 1;
    INT_ENABLE
}

static void fifo_dequeue(fifo_t *pfifo, uint8 *data)
{
    *data = pfifo->buffer[pfifo->head];
    pfifo->head = (pfifo->head + 1) % FIFO_SIZE;
    INT_DISABLE
    pfifo->size = pfifo->size - 1;
    INT_ENABLE
}

static boolean fifo_is_empty(fifo_t *pfifo)
{
    return pfifo->size == 0;
}

static boolean fifo_is_full(fifo_t *pfifo)
{
    return pfifo->size == FIFO_FULL;
}

// i in decimal, 1 to 3 digits, built backwards in buf; where it starts.
static const char *uart0int_putnum(uint8 i, char buf[PUTNUM_BUF_SIZE])
{
    uint32 n = PUTNUM_BUF_SIZE - 1;
    buf[n] = '\0';
    do {
        buf[--n] = static_cast<char>('0' + i % DECIMAL);
        i /= DECIMAL;
    } while (i != 0);
    return &buf[n];
}

static const char *textoDe(uint8 p)
{
    switch (MENU[p].cifras) {
    case LATIDOS:
        return textoLatidos;
    case PASOS:
        return textoPasos;
    default:
        return MENU[p].texto;
    }
}

static void empezarMenu(void)
{
    const Ritmos &r = menusPendientes[primerMenu];
    textoLatidos = uart0int_putnum(r.latidos, cifrasLatidos);
    textoPasos = uart0int_putnum(r.pasos, cifrasPasos);
    primerMenu = (primerMenu + 1) % MENUS_EN_COLA;
    menusEnCola--;
    pieza = 0;
    letra = textoDe(pieza);
    menuEnCurso = TRUE;
}

// The next byte for the line: the rest of a menu begun, then queued text,
// then the next menu asked for. Interrupts off.
static boolean siguienteByte(uint8 *byte)
{
    if (!menuEnCurso) {
        if (!fifo_is_empty(&fifoTX)) {
            fifo_dequeue(&fifoTX, byte);
            return TRUE;
        }
        if (!bannerEnCola || menusEnCola == 0)
            return FALSE;
        empezarMenu();
    }
    *byte = static_cast<uint8>(*letra++);
    while (*letra == '\0') {
        if (++pieza == PIEZAS) {
            menuEnCurso = FALSE;
            break;
        }
        letra = textoDe(pieza);
    }
    return TRUE;
}

// Fills the holding register if it is free. Interrupts off: the transmit
// handler does the same, and a byte written over another would lose it.
static void enviarSiguiente(void)
{
    uint8 byte;
    if ((UTRSTAT0 & UTRSTAT_TX_EMPTY) && siguienteByte(&byte))
        UTXH0 = byte;
}

// Main-line output: queued behind what is being sent, waiting for room.
static void uart0int_putchar(char ch)
{
    while (fifo_is_full(&fifoTX)) {
    }
    INT_DISABLE
    fifo_enqueue(&fifoTX, static_cast<uint8>(ch));
    enviarSiguiente();
    INT_ENABLE
}

static void uart0int_puts(const char *s)
{
    for (; *s != '\0'; s++)
        uart0int_putchar(*s);
}

// Asks for a menu with the rates as they are now; never waits.
static void uart0int_putMenu(void)
{
    INT_DISABLE
    Ritmos ahora = {latidosPorMin, pasosPorMin};
    if (menusEnCola == MENUS_EN_COLA) {
        menusPendientes[(primerMenu + menusEnCola - 1) % MENUS_EN_COLA] = ahora;
    } else {
        menusPendientes[(primerMenu + menusEnCola) % MENUS_EN_COLA] = ahora;
        menusEnCola++;
    }
    enviarSiguiente();
    INT_ENABLE
}

// TCON is shared with the handlers that start and stop timers.
static void campoTcon(uint32 shift, uint32 value)
{
    sys_write_bits(TCON, TCON_FIELD_MASK << shift, value << shift);
}

// Loads the count at once: the part of the old period that had run is dropped.
static void cargarTemporizador(volatile uint32 &tcntb, uint32 tcon_shift, uint8 rate)
{
    tcntb = cntb[rate];
    campoTcon(tcon_shift, TCON_UPDATE_RELOAD);
    campoTcon(tcon_shift, TCON_START_RELOAD);
}

static void cargarLatidos(void)
{
    cargarTemporizador(TCNTB3, TCON_T3_SHIFT, latidosPorMin);
}

static void cargarPasos(void)
{
    cargarTemporizador(TCNTB2, TCON_T2_SHIFT, pasosPorMin);
}

static void uart0int_isrTX(void)
{
    I_ISPC = BIT_UTXD0;
    enviarSiguiente();
}

static void cambiarRitmo(const Cambio &c)
{
    volatile uint8 &ritmo = c.pasos ? pasosPorMin : latidosPorMin;
    const int32 ahora = ritmo, nuevo = ahora + c.delta;
    const int32 minimo = c.pasos ? PASOS_MIN : LATIDOS_MIN, maximo = c.pasos ? PASOS_MAX : LATIDOS_MAX;
    const boolean cabe = c.delta > 0 ? nuevo <= maximo : nuevo >= minimo;
    if (cabe && (!c.pasos || ahora != PASOS_STOPPED))
        ritmo = static_cast<uint8>(nuevo);
    if (c.pasos)
        cargarPasos();
    else
        cargarLatidos();
}

// One console key: the rate change, the timer, and the menu asked for.
static void atenderTecla(char ch)
{
    for (const Cambio &c : CAMBIOS) {
        if (c.tecla == ch) {
            cambiarRitmo(c);
            uart0int_putMenu();
            return;
        }
    }
    switch (ch) {
    case KEY_STOP:
    case KEY_STOP_UPPER:
        pasosPorMin = PASOS_STOPPED;
        cargarPasos();
        sys_write_bits(INTMSK, BIT_STEPEMULATOR, BIT_STEPEMULATOR);
        break;
    case KEY_WALK:
    case KEY_WALK_UPPER:
        pasosPorMin = PASOS_RESUME;
        cargarPasos();
        // While stopped, timer 2 kept running masked and left a request
        // pending: drop it, or the first step would come at once.
        I_ISPC = BIT_STEPEMULATOR;
        sys_write_bits(INTMSK, BIT_STEPEMULATOR, 0);
        break;
    case LINE_FEED:
        return;
    default:
        break;
    }
    uart0int_putMenu();
}

// Every byte waiting: a request can stand for none (its byte was taken
// already) or for more (bytes from before the console started).
static void atenderRecibidos(void)
{
    while (UTRSTAT0 & UTRSTAT_RX_READY)
        atenderTecla(static_cast<char>(URXH0));
}

static void uart0int_isrRX(void)
{
    I_ISPC = BIT_URXD0;
    atenderRecibidos();
}

constexpr const char *BANNER[] = {
    "\n\n",
    "-------------------------------------\n",
    "Emulador de latidos y pasos arrancado\n",
    "  - Latidos por minuto: 28-255\n",
    "  - Pasos por minuto:   0/10-200\n",
    "-------------------------------------\n",
};
constexpr uint32 bytesDelBanner(void)
{
    uint32 n = 0;
    for (const char *line : BANNER)
        for (const char *c = line; *c != '\0'; c++)
            n++;
    return n;
}
static_assert(bytesDelBanner() < FIFO_FULL, "queued whole, without waiting for room");

// The timers first and the console last: a key taken while the timers were
// still being set up would be undone by them (a 'd' unmasked again). The
// receive interrupt is on before the banner is queued: without FIFOs a
// second byte coming while it was off would overrun the first.
void startSensorsEmulator(void (*isrBeat)(void), void (*isrStep)(void), uint8 beatPerMin, uint8 stepPerMin)
{
    latidosPorMin = beatPerMin;
    pasosPorMin = stepPerMin;

    CLKCON |= CLKCON_EMULATOR;
    PCONE = (PCONE & ~PCONE_UART0_MASK) | PCONE_UART0;
    PUPE |= PUPE_UART0_OFF;

    sys_write_bits(TCFG0, PRESCALER_MASK << PRESCALER1_SHIFT, PRESCALER_10KHZ << PRESCALER1_SHIFT);
    sys_write_bits(TCFG1, (MUX_MASK << MUX3_SHIFT) | (MUX_MASK << MUX2_SHIFT),
                   (MUX_DIV32 << MUX3_SHIFT) | (MUX_DIV32 << MUX2_SHIFT));

    sys_write_bits(INTMSK, BIT_BEATEMULATOR | BIT_STEPEMULATOR, BIT_BEATEMULATOR | BIT_STEPEMULATOR);
    pISR_TIMER3 = reinterpret_cast<uint32>(isrBeat);
    pISR_TIMER2 = reinterpret_cast<uint32>(isrStep);
    cargarLatidos();
    cargarPasos();
    I_ISPC = BIT_BEATEMULATOR | BIT_STEPEMULATOR;
    sys_write_bits(INTMSK, BIT_GLOBAL | BIT_BEATEMULATOR | BIT_STEPEMULATOR, 0);

    fifo_init(&fifoTX);
    pISR_URXD0 = reinterpret_cast<uint32>(uart0int_isrRX);
    pISR_UTXD0 = reinterpret_cast<uint32>(uart0int_isrTX);
    uart0_config(UFCON_FIFO_OFF);
    I_ISPC = BIT_URXD0 | BIT_UTXD0;
    // The first menu is asked for before any key's, and every menu waits
    // for the banner (bannerEnCola).
    uart0int_putMenu();
    sys_write_bits(INTMSK, BIT_GLOBAL | BIT_URXD0 | BIT_UTXD0, 0);
    // Keys that came before the receive interrupt was on raised no request
    // that is still standing.
    INT_DISABLE
    atenderRecibidos();
    INT_ENABLE

    for (const char *line : BANNER)
        uart0int_puts(line);
    INT_DISABLE
    bannerEnCola = TRUE;
    enviarSiguiente();
    INT_ENABLE
}

uint8 getLatidos(void)
{
    return latidosPorMin;
}
