// LCD controller in 16-level grey, 4-bit single scan, and the drawing done by
// the CPU into lcd_buffer, which the controller fetches by DMA every frame.
#include "lcd.h"

#include "conversiones.h"
#include "s3c44b0x.h"
#include "s3cev40.h"

extern const uint8 font[];

// Half-word aligned for the controller's address registers; the linker keeps
// the image, and so the buffer, inside the 4 MB bank from 0x0c000000.
alignas(4) uint8 lcd_buffer[LCD_BUFFER_SIZE];

static uint8 state;

// LCDCON1
static constexpr uint32 CLKVAL = 0x1c;  // VCLK = MCLK / (2 * 28), about 60 frames/s at 64 MHz
// LCDCON2
static constexpr uint32 PIXELS_PER_VCLK = 4;  // 4-bit data bus
static constexpr uint32 LINEVAL = LCD_HEIGHT - 1;
static constexpr uint32 HOZVAL = LCD_WIDTH / PIXELS_PER_VCLK - 1;
static constexpr uint32 LINEBLANK = 0;
// LCDSADDR1/2/3: bytes in address order, high nibble first (BSWP)
static constexpr uint32 BYTES_PER_LINE = LCD_WIDTH / 2;
static constexpr uint32 PAGEWIDTH = BYTES_PER_LINE / 2;  // in half-words
static constexpr uint32 OFFSIZE = 0;
// Dithering of the 16 grey levels on the panel, and unused colour tables.
static constexpr uint32 DITHMODE_GREY = 0x12210;
static constexpr uint32 DP1_2_PATTERN = 0xa5a5;
static constexpr uint32 DP4_7_PATTERN = 0xba5da65;
static constexpr uint32 DP3_5_PATTERN = 0xa5a5f;
static constexpr uint32 DP2_3_PATTERN = 0xd6b;
static constexpr uint32 DP5_7_PATTERN = 0xeb7b5ed;
static constexpr uint32 DP3_4_PATTERN = 0x7dbe;
static constexpr uint32 DP4_5_PATTERN = 0x7ebdf;
static constexpr uint32 DP6_7_PATTERN = 0x7fdfbfe;
static constexpr uint32 LUT_UNUSED = 0;
static constexpr uint32 LCDCON3_NO_SELF_REFRESH = 0;

static constexpr uint8 NIBBLE = 0xf;
static constexpr uint8 HIGH_NIBBLE_SHIFT = 4;
static constexpr uint16 WRAP_X = 20;  // where a wrapped text line continues
static constexpr uint8 GLYPH_TOP_BIT = 0x80;  // column 0 of a glyph row
static constexpr uint16 NORMAL_SIZE = 0, DOUBLE_SIZE = 1;  // log2 of the pixel block
static constexpr uint32 HEX_DIGIT_BITS = 4;
static constexpr uint32 HEX_DIGITS = 8;
static constexpr uint32 DECIMAL_DIGITS = 10;

// BMP: where the offset of the pixel data is kept, little-endian.
static constexpr uint32 BMP_DATA_OFFSET_FIELD = 10;
static constexpr uint32 BMP_DATA_OFFSET_BYTES = 4;
static constexpr uint32 BITS_PER_BYTE = 8;
static constexpr uint32 SDRAM_SIZE = RAM_END_ADDRESS - RAM_START_ADDRESS + 1;

void lcd_init(void)
{
    DITHMODE = DITHMODE_GREY;
    DP1_2 = DP1_2_PATTERN;
    DP4_7 = DP4_7_PATTERN;
    DP3_5 = DP3_5_PATTERN;
    DP2_3 = DP2_3_PATTERN;
    DP5_7 = DP5_7_PATTERN;
    DP3_4 = DP3_4_PATTERN;
    DP4_5 = DP4_5_PATTERN;
    DP6_7 = DP6_7_PATTERN;
    REDLUT = LUT_UNUSED;
    GREENLUT = LUT_UNUSED;
    BLUELUT = LUT_UNUSED;
    LCDCON1 = (CLKVAL << LCDCON1_CLKVAL_SHIFT) | LCDCON1_DISMODE_4BIT_SINGLE;
    LCDCON2 = (LINEBLANK << LCDCON2_LINEBLANK_SHIFT) | (HOZVAL << LCDCON2_HOZVAL_SHIFT) |
              (LINEVAL << LCDCON2_LINEVAL_SHIFT);
    LCDCON3 = LCDCON3_NO_SELF_REFRESH;
    uint32 start = reinterpret_cast<uint32>(lcd_buffer);
    LCDSADDR1 = LCDSADDR1_16GREY | (start >> 1);
    LCDSADDR2 = LCDSADDR2_BSWP | (((start + LCD_BUFFER_SIZE) & LCDSADDR2_BANK_OFFSET) >> 1);
    LCDSADDR3 = (OFFSIZE << LCDSADDR3_OFFSIZE_SHIFT) | (PAGEWIDTH << LCDSADDR3_PAGEWIDTH_SHIFT);
    lcd_off();
}

void lcd_on(void)
{
    LCDCON1 |= LCDCON1_ENVID;
    state = LCDCON1 & LCDCON1_CONTROL;
}

void lcd_off(void)
{
    LCDCON1 &= ~LCDCON1_ENVID;
    state = LCDCON1 & LCDCON1_CONTROL;
}

uint8 lcd_status(void)
{
    return state;
}

void lcd_clear(void)
{
    // Word stores: the same all-WHITE buffer as pixel by pixel, in a fraction of the time.
    typedef uint32 __attribute__((may_alias)) word_t;
    word_t *word = reinterpret_cast<word_t *>(lcd_buffer);
    for (uint32 i = 0; i < LCD_BUFFER_SIZE / sizeof(uint32); i++) word[i] = WHITE;
}

// Every primitive draws through here: coordinates past the screen are
// dropped, so nothing lands in the next line or outside lcd_buffer.
static void plot(uint32 x, uint32 y, uint8 c)
{
    if (x >= LCD_WIDTH || y >= LCD_HEIGHT) return;
    uint16 i = static_cast<uint16>(x / 2 + BYTES_PER_LINE * y);
    uint8 shift = (x & 1) ? 0 : HIGH_NIBBLE_SHIFT;
    lcd_buffer[i] = static_cast<uint8>((lcd_buffer[i] & ~(NIBBLE << shift)) | ((c & NIBBLE) << shift));
}

void lcd_putpixel(uint16 x, uint16 y, uint8 c)
{
    plot(x, y, c);
}

uint8 lcd_getpixel(uint16 x, uint16 y)
{
    if (x >= LCD_WIDTH || y >= LCD_HEIGHT) return WHITE;
    uint16 i = static_cast<uint16>(x / 2 + BYTES_PER_LINE * y);
    uint8 shift = (x & 1) ? 0 : HIGH_NIBBLE_SHIFT;
    return (lcd_buffer[i] >> shift) & NIBBLE;
}

// 32-bit counters: a bar reaching column or line 65535 still ends.
void lcd_draw_hrow(uint16 xleft, uint16 xright, uint16 y, uint8 color, uint16 width)
{
    for (uint32 cx = xleft; cx <= xright; cx++)
        for (uint32 cy = y; cy < static_cast<uint32>(y) + width; cy++) plot(cx, cy, color);
}

void lcd_draw_vrow(uint16 yup, uint16 ydown, uint16 x, uint8 color, uint16 width)
{
    for (uint32 cy = yup; cy <= ydown; cy++)
        for (uint32 cx = x; cx < static_cast<uint32>(x) + width; cx++) plot(cx, cy, color);
}

void lcd_draw_box(uint16 xleft, uint16 yup, uint16 xright, uint16 ydown, uint8 color, uint16 width)
{
    lcd_draw_hrow(xleft, xright, yup, color, width);
    lcd_draw_vrow(yup, ydown, xleft, color, width);
    lcd_draw_hrow(xleft, static_cast<uint16>(xright + width - 1), ydown, color, width);
    lcd_draw_vrow(yup, static_cast<uint16>(ydown + width - 1), xright, color, width);
}

void lcd_draw_filled_box(uint16 xleft, uint16 yup, uint16 xright, uint16 ydown, uint8 color)
{
    for (int32 i = yup; i <= ydown; i++) lcd_draw_hrow(xleft, xright, static_cast<uint16>(i), color, 1);
}

// One cell of the font, each glyph pixel drawn as a block of 2^size_shift
// pixels a side (a shift, not a division: the core has no divide).
static void put_cell(uint16 x, uint16 y, uint8 color, char ch, uint16 size_shift)
{
    const uint8 *bitmap = font + LCD_CHAR_HEIGHT * static_cast<uint8>(ch);
    for (uint16 row = 0; row < (LCD_CHAR_HEIGHT << size_shift); row++)
        for (uint16 col = 0; col < (LCD_CHAR_WIDTH << size_shift); col++) {
            boolean ink = (bitmap[row >> size_shift] & (GLYPH_TOP_BIT >> (col >> size_shift))) != 0;
            lcd_putpixel(static_cast<uint16>(x + col), static_cast<uint16>(y + row), ink ? color : WHITE);
        }
}

static void put_string(uint16 x, uint16 y, uint8 color, const char *s, uint16 size_shift)
{
    uint16 advance = LCD_CHAR_WIDTH << size_shift;
    for (; *s != '\0'; s++) {
        put_cell(x, y, color, *s, size_shift);
        x = static_cast<uint16>(x + advance);
        if (x > LCD_WIDTH - advance) {
            y = static_cast<uint16>(y + (LCD_CHAR_HEIGHT << size_shift));
            x = WRAP_X;
        }
    }
}

static void put_hex(uint16 x, uint16 y, uint8 color, uint32 i, uint16 size_shift)
{
    char buf[HEX_DIGITS + 1];
    char *p = buf + HEX_DIGITS;
    *p = '\0';
    do {
        uint32 c = i & NIBBLE;
        *--p = static_cast<char>(c < DECIMAL_DIGITS ? '0' + c : 'a' + c - DECIMAL_DIGITS);
        i >>= HEX_DIGIT_BITS;
    } while (i != 0);
    put_string(x, y, color, p, size_shift);
}

void lcd_putchar(uint16 x, uint16 y, uint8 color, char ch)
{
    put_cell(x, y, color, ch, NORMAL_SIZE);
}

void lcd_puts(uint16 x, uint16 y, uint8 color, const char *s)
{
    put_string(x, y, color, s, NORMAL_SIZE);
}

void lcd_putint(uint16 x, uint16 y, uint8 color, int32 i)
{
    put_string(x, y, color, int32toString(i), NORMAL_SIZE);
}

void lcd_puthex(uint16 x, uint16 y, uint8 color, uint32 i)
{
    put_hex(x, y, color, i, NORMAL_SIZE);
}

void lcd_putchar_x2(uint16 x, uint16 y, uint8 color, char ch)
{
    put_cell(x, y, color, ch, DOUBLE_SIZE);
}

void lcd_puts_x2(uint16 x, uint16 y, uint8 color, const char *s)
{
    put_string(x, y, color, s, DOUBLE_SIZE);
}

void lcd_putint_x2(uint16 x, uint16 y, uint8 color, int32 i)
{
    put_string(x, y, color, int32toString(i), DOUBLE_SIZE);
}

void lcd_puthex_x2(uint16 x, uint16 y, uint8 color, uint32 i)
{
    put_hex(x, y, color, i, DOUBLE_SIZE);
}

static boolean in_sdram(uint32 addr)
{
    return addr - RAM_START_ADDRESS < SDRAM_SIZE;
}

// The file is trusted as a picture, but not as a map of memory: whatever its
// header says, nothing is read outside SDRAM, and a byte that would come
// from there is shown WHITE.
void lcd_putWallpaper(const uint8 *bmp)
{
    uint32 file = reinterpret_cast<uint32>(bmp);
    uint32 field = file + BMP_DATA_OFFSET_FIELD;
    boolean header_readable = in_sdram(field) && in_sdram(field + BMP_DATA_OFFSET_BYTES - 1);
    uint32 header_size = 0;
    if (header_readable)
        for (uint32 b = 0; b < BMP_DATA_OFFSET_BYTES; b++)
            header_size |= static_cast<uint32>(bmp[BMP_DATA_OFFSET_FIELD + b]) << (BITS_PER_BYTE * b);
    uint32 data = file + header_size;  // address arithmetic, wrapping like the bus

    uint16 y_dst = LCD_HEIGHT - 1;
    for (uint16 y_src = 0; y_src < LCD_HEIGHT; y_src++, y_dst--) {
        uint16 offset_src = static_cast<uint16>(BYTES_PER_LINE * y_src);
        uint16 offset_dst = static_cast<uint16>(BYTES_PER_LINE * y_dst);
        for (uint16 x = 0; x < BYTES_PER_LINE; x++) {
            uint32 src = data + offset_src + x;
            boolean readable = header_readable && in_sdram(src);
            lcd_buffer[offset_dst + x] =
                    readable ? static_cast<uint8>(~*reinterpret_cast<const uint8 *>(src)) : WHITE;
        }
    }
}
