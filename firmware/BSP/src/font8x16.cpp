// The 8 x 16 font: 256 glyphs of 16 bytes, one byte per row, bit 7 the left
// column. Built at compile time from the ASCII art in font8x16_glyphs.inc;
// every metric the text functions and the screens rely on is checked here,
// so a glyph that breaks one fails the build.
#include "common_types.h"

namespace {

// The art strings in ART are first checked for shape and coverage, then build packs them into
// FONT, one byte per row. The metric checks read FONT through row_of and the two ink-row helpers,
// and each returns the first offending code or NONE, which a static_assert compares. The public
// array font is at last spelled out from the same bytes, so what was proved for FONT holds for it.
// All of this is constant evaluation; only font is visible to other translation units.
constexpr int GLYPH_ROWS = 16;
constexpr int GLYPH_COLS = 8;
constexpr int GLYPHS = 256;
constexpr int FONT_SIZE = GLYPHS * GLYPH_ROWS;
constexpr uint8 FIRST_PRINTABLE = 0x21;
constexpr uint8 LAST_PRINTABLE = 0x7e;
// ISO 8859-1 places of the capital and the small n with tilde; both show the small one.
constexpr uint8 N_TILDE_CAPITAL = 0xd1;
constexpr uint8 N_TILDE_SMALL = 0xf1;
constexpr int NONE = -1;  // "no offending code" in the checks below

struct GlyphArt {
    uint8 code;
    const char *art;  // "\n" then 16 lines of 8 '.' or '#', each ended by "\n"
};

constexpr GlyphArt ART[] = {
#include "font8x16_glyphs.inc"
};

constexpr int ART_LINE = GLYPH_COLS + 1;
// The leading newline plus 16 lines of 9 characters: 145.
constexpr int ART_LENGTH = 1 + GLYPH_ROWS * ART_LINE;

constexpr bool art_well_formed(const char *art)
{
    int n = 0;
    while (art[n] != '\0') {
        // Rejects overlong art as soon as a character follows the 145th; art that is too short
        // fails the final length comparison.
        if (n >= ART_LENGTH) return false;
        char c = art[n];
        // With the leading newline at index 0, the line ends fall on 9, 18 and so on up to 144,
        // all multiples of 9.
        bool newline_place = n % ART_LINE == 0;
        if (newline_place ? c != '\n' : (c != '.' && c != '#')) return false;
        ++n;
    }
    return n == ART_LENGTH;
}

constexpr uint8 art_row(const char *art, int row)
{
    uint8 bits = 0;
    // Column 0 maps to 0x80 and column 7 to 0x01. Row 2, column 3 is read at index 1 + 18 + 3 = 22
    // and sets 0x10.
    for (int col = 0; col < GLYPH_COLS; ++col)
        if (art[1 + row * ART_LINE + col] == '#') bits |= static_cast<uint8>(0x80 >> col);
    return bits;
}

constexpr int malformed_art()
{
    for (const GlyphArt &g : ART)
        if (!art_well_formed(g.art)) return g.code;
    return NONE;
}
static_assert(malformed_art() == NONE, "glyph art is not 16 lines of 8 '.' or '#'");

// A code drawn twice or outside the printable range and the n with tilde.
constexpr int misplaced_art()
{
    bool seen[GLYPHS] = {};
    for (const GlyphArt &g : ART) {
        bool valid = (g.code >= FIRST_PRINTABLE && g.code <= LAST_PRINTABLE) || g.code == N_TILDE_SMALL;
        // The capital n with tilde is refused here too: build fills its cell from the small one,
        // so it must have no art of its own.
        if (!valid || seen[g.code]) return g.code;
        seen[g.code] = true;
    }
    for (int code = FIRST_PRINTABLE; code <= LAST_PRINTABLE; ++code)
        if (!seen[code]) return code;
    return seen[N_TILDE_SMALL] ? NONE : N_TILDE_SMALL;
}
static_assert(misplaced_art() == NONE, "every code 0x21..0x7e and the n with tilde need exactly one glyph");

// A function cannot return a bare array, so build hands the bytes back inside a struct.
struct Table {
    uint8 bytes[FONT_SIZE];
};

constexpr Table build()
{
    // Zero-initialised, so every code without art, the space included, stays a blank cell.
    Table t{};
    for (const GlyphArt &g : ART)
        for (int row = 0; row < GLYPH_ROWS; ++row) {
            uint8 bits = art_row(g.art, row);
            // Cells lie in code order: row 3 of 'A' (65) is byte 65 * 16 + 3 = 1043.
            t.bytes[g.code * GLYPH_ROWS + row] = bits;
            if (g.code == N_TILDE_SMALL) t.bytes[N_TILDE_CAPITAL * GLYPH_ROWS + row] = bits;
        }
    return t;
}

constexpr Table FONT = build();

constexpr uint8 row_of(int code, int row)
{
    return FONT.bytes[code * GLYPH_ROWS + row];
}

constexpr int first_ink_row(int code)
{
    for (int row = 0; row < GLYPH_ROWS; ++row)
        if (row_of(code, row)) return row;
    return NONE;
}

constexpr int last_ink_row(int code)
{
    for (int row = GLYPH_ROWS - 1; row >= 0; --row)
        if (row_of(code, row)) return row;
    return NONE;
}

constexpr bool has_glyph(int code)
{
    return (code >= FIRST_PRINTABLE && code <= LAST_PRINTABLE) || code == N_TILDE_CAPITAL || code == N_TILDE_SMALL;
}

constexpr bool in(int code, const char *set)
{
    for (; *set; ++set)
        if (*set == code) return true;
    return false;
}

// Row numbers count from 0 at the top of the cell. Rows 0, 14 and 15 stay blank, so cells stacked
// without a gap still have three empty rows between their inks.
constexpr int INK_TOP = 1, INK_BOTTOM = 13;
constexpr int CAP_TOP = 3, BASELINE = 11;
constexpr int X_HEIGHT_TOP = 6, DESCENDER_BOTTOM = 13;
constexpr uint8 RIGHT_COLUMN = 0x01;

constexpr int blank_cell_with_ink()
{
    for (int code = 0; code < GLYPHS; ++code)
        if (!has_glyph(code) && first_ink_row(code) != NONE) return code;
    return NONE;
}
static_assert(blank_cell_with_ink() == NONE, "codes without a glyph must be blank cells");

constexpr int glyph_without_ink()
{
    for (int code = 0; code < GLYPHS; ++code)
        if (has_glyph(code) && first_ink_row(code) == NONE) return code;
    return NONE;
}
static_assert(glyph_without_ink() == NONE, "a glyph draws nothing");

constexpr int ink_outside_rows()
{
    for (int code = 0; code < GLYPHS; ++code)
        if (has_glyph(code) && (first_ink_row(code) < INK_TOP || last_ink_row(code) > INK_BOTTOM)) return code;
    return NONE;
}
static_assert(ink_outside_rows() == NONE, "ink outside rows 1..13");

constexpr int ink_in_column_7()
{
    // Runs over all codes, not just those with a glyph. The blank right column keeps letters in
    // adjacent cells from touching.
    for (int code = 0; code < GLYPHS; ++code)
        for (int row = 0; row < GLYPH_ROWS; ++row)
            if (code != '%' && (row_of(code, row) & RIGHT_COLUMN)) return code;
    return NONE;
}
static_assert(ink_in_column_7() == NONE, "column 7 must stay blank (only '%' may use it)");

constexpr int capital_or_digit_off_rows()
{
    for (int code = 0; code < GLYPHS; ++code) {
        // The capital n with tilde is not in these ranges, since it shows the lower-case picture,
        // whose tilde starts at row 2.
        bool cap = (code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9');
        if (cap && (first_ink_row(code) != CAP_TOP || last_ink_row(code) != BASELINE)) return code;
    }
    return NONE;
}
static_assert(capital_or_digit_off_rows() == NONE, "capitals and digits fill rows 3..11");

// 'j' is in both lists, so it must reach from row 3 to row 13.
constexpr const char *ASCENDERS = "bdfhijklt";
constexpr const char *DESCENDERS = "gjpqy";

constexpr int lower_case_off_rows()
{
    for (int code = 'a'; code <= 'z'; ++code) {
        int top = in(code, ASCENDERS) ? CAP_TOP : X_HEIGHT_TOP;
        bool descends = in(code, DESCENDERS);
        int bottom = descends ? DESCENDER_BOTTOM : BASELINE;
        if (first_ink_row(code) != top || last_ink_row(code) != bottom) return code;
        // The first and last ink rows alone would accept a descender with a gap at row 12, so that
        // row is tested separately.
        if (descends && row_of(code, DESCENDER_BOTTOM - 1) == 0) return code;
    }
    return NONE;
}
static_assert(lower_case_off_rows() == NONE,
                            "lower case: x-height rows 6..11, ascenders from row 3, descenders through rows 12 and 13");

constexpr int UNDERSCORE_ROW = 13;
static_assert(first_ink_row('_') == UNDERSCORE_ROW && last_ink_row('_') == UNDERSCORE_ROW,
                            "the underscore is row 13");

// The glyphs that fix the placement of all others, byte for byte.
struct Telling {
    uint8 code;
    uint8 rows[GLYPH_ROWS];
};
// The checks above mostly constrain extents; these rows also pin the bits. 'A' has 0x10 in row 3,
// which is column 3, so a reversed bit order in art_row would give 0x08 and fail. Listing both n
// with tilde codes also verifies the copy made in build. Redrawing one of these glyphs means
// updating its rows here.
constexpr Telling TELLING[] = {
        {'0', {0x00, 0x00, 0x00, 0x7c, 0xc6, 0xce, 0xde, 0xf6, 0xe6, 0xc6, 0xc6, 0x7c, 0x00, 0x00, 0x00, 0x00}},
        {'A', {0x00, 0x00, 0x00, 0x10, 0x38, 0x6c, 0xc6, 0xc6, 0xfe, 0xc6, 0xc6, 0xc6, 0x00, 0x00, 0x00, 0x00}},
        {'g', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x76, 0xcc, 0xcc, 0xcc, 0x7c, 0x0c, 0xcc, 0x78, 0x00, 0x00}},
        {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xfe, 0x00, 0x00}},
        {N_TILDE_CAPITAL, {0x00, 0x00, 0x76, 0xdc, 0x00, 0x00, 0xdc, 0x66, 0x66, 0x66, 0x66, 0x66, 0x00, 0x00, 0x00, 0x00}},
        {N_TILDE_SMALL, {0x00, 0x00, 0x76, 0xdc, 0x00, 0x00, 0xdc, 0x66, 0x66, 0x66, 0x66, 0x66, 0x00, 0x00, 0x00, 0x00}},
};

constexpr int telling_glyph_changed()
{
    for (const Telling &t : TELLING)
        for (int row = 0; row < GLYPH_ROWS; ++row)
            if (row_of(t.code, row) != t.rows[row]) return t.code;
    return NONE;
}
static_assert(telling_glyph_changed() == NONE, "a telling glyph differs from its table");

// Text is read back off the screen by matching cells, so no two glyphs may
// look alike (the two n with tilde are one glyph on purpose).
constexpr int look_alike()
{
    // Index 0x7f, one past the printable range, serves for the small n with tilde, so one pair of
    // loops compares it with every printable glyph. The capital one and the blank cells are left
    // out, as they are identical by design.
    for (int a = FIRST_PRINTABLE; a <= LAST_PRINTABLE + 1; ++a)
        for (int b = a + 1; b <= LAST_PRINTABLE + 1; ++b) {
            int ca = a > LAST_PRINTABLE ? N_TILDE_SMALL : a, cb = b > LAST_PRINTABLE ? N_TILDE_SMALL : b;
            bool same = true;
            // The loop condition includes same, so comparison ends at the first differing row.
            for (int row = 0; row < GLYPH_ROWS && same; ++row) same = row_of(ca, row) == row_of(cb, row);
            if (same) return cb;
        }
    return NONE;
}
static_assert(look_alike() == NONE, "two glyphs are the same picture");

}  // namespace

// C++ cannot initialise a named array from a constexpr one: these spell out
// the 4096 elements of FONT.
#define FONT_B1(i) FONT.bytes[(i)]
// Each level repeats the one below it four times at increasing offsets, so FONT_B4096(0) lists
// bytes 0 to 4095 in order.
#define FONT_B4(i) FONT_B1(i), FONT_B1((i) + 1), FONT_B1((i) + 2), FONT_B1((i) + 3)
#define FONT_B16(i) FONT_B4(i), FONT_B4((i) + 4), FONT_B4((i) + 8), FONT_B4((i) + 12)
#define FONT_B64(i) FONT_B16(i), FONT_B16((i) + 16), FONT_B16((i) + 32), FONT_B16((i) + 48)
#define FONT_B256(i) FONT_B64(i), FONT_B64((i) + 64), FONT_B64((i) + 128), FONT_B64((i) + 192)
#define FONT_B1024(i) FONT_B256(i), FONT_B256((i) + 256), FONT_B256((i) + 512), FONT_B256((i) + 768)
#define FONT_B4096(i) FONT_B1024(i), FONT_B1024((i) + 1024), FONT_B1024((i) + 2048), FONT_B1024((i) + 3072)

// A const object at namespace scope has internal linkage by default. This earlier extern
// declaration gives font external linkage, so other translation units can link to it.
extern const uint8 font[];
// The macro must yield exactly FONT_SIZE elements: extra ones would not compile, but missing ones
// would silently become zero rows. Changing GLYPHS or GLYPH_ROWS therefore means changing the
// macros as well.
constexpr uint8 font[FONT_SIZE] = {FONT_B4096(0)};
