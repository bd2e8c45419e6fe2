// 320 x 240 16-level grey LCD: framebuffer, drawing primitives, text, wallpaper.
#ifndef LCD_H
#define LCD_H

#include "common_types.h"

#define LCD_WIDTH       (320)
#define LCD_HEIGHT      (240)
#define LCD_BUFFER_SIZE (LCD_WIDTH * LCD_HEIGHT / 2)

// Grey levels: 0 is the panel's lightest, 0xf its darkest.
#define BLACK     (0xf)
#define DARKGRAY  (0xa)
#define LIGHTGRAY (0x5)
#define WHITE     (0x0)

// Text cells: 8 x 16 pixels, 16 x 32 for the double size.
#define LCD_CHAR_WIDTH  (8)
#define LCD_CHAR_HEIGHT (16)

// The picture the controller scans out; two pixels a byte, left one high.
extern uint8 lcd_buffer[LCD_BUFFER_SIZE];

// Programs the controller for this panel and lcd_buffer, display left off.
void lcd_init(void);
// Starts the scan-out.
void lcd_on(void);
// Stops the scan-out; the buffer keeps its content.
void lcd_off(void);
// Low byte of LCDCON1 after the last lcd_on/lcd_off (bit 0: display on).
uint8 lcd_status(void);

// Sets every pixel to WHITE.
void lcd_clear(void);
// Sets pixel (x, y) to colour c; off-screen pixels are ignored.
void lcd_putpixel(uint16 x, uint16 y, uint8 c);
// Colour of pixel (x, y); WHITE off screen.
uint8 lcd_getpixel(uint16 x, uint16 y);
// Bar from column xleft to xright, width lines thick downwards from line y.
void lcd_draw_hrow(uint16 xleft, uint16 xright, uint16 y, uint8 color, uint16 width);
// Bar from line yup to ydown, width columns thick rightwards from column x.
void lcd_draw_vrow(uint16 yup, uint16 ydown, uint16 x, uint8 color, uint16 width);
// Outline whose sides grow width pixels right of and below the given edges.
void lcd_draw_box(uint16 xleft, uint16 yup, uint16 xright, uint16 ydown, uint8 color, uint16 width);
// Solid rectangle, all four edges included.
void lcd_draw_filled_box(uint16 xleft, uint16 yup, uint16 xright, uint16 ydown, uint8 color);

// One opaque 8 x 16 character cell at (x, y).
void lcd_putchar(uint16 x, uint16 y, uint8 color, char ch);
// A string, wrapping to column 20 of the next text line past column 312.
void lcd_puts(uint16 x, uint16 y, uint8 color, const char *s);
// i in decimal.
void lcd_putint(uint16 x, uint16 y, uint8 color, int32 i);
// i in lower-case hexadecimal, no leading zeros.
void lcd_puthex(uint16 x, uint16 y, uint8 color, uint32 i);
// The same in double size: 16 x 32 cells, wrapping past column 304.
void lcd_putchar_x2(uint16 x, uint16 y, uint8 color, char ch);
void lcd_puts_x2(uint16 x, uint16 y, uint8 color, const char *s);
void lcd_putint_x2(uint16 x, uint16 y, uint8 color, int32 i);
void lcd_puthex_x2(uint16 x, uint16 y, uint8 color, uint32 i);

// Replaces the screen with the 320 x 240 4-bit bottom-up BMP at bmp.
void lcd_putWallpaper(const uint8 *bmp);

#endif
