#include "board/segs.h"

namespace sim::board {

namespace {
// Latch bit of each segment, in the order a b c d e f g.
constexpr int kSegmentBit[7] = {7, 6, 5, 3, 2, 0, 1};
constexpr int kPointBit = 4;

// a..g as a 7-bit mask, bit 0 = a; set where the segment is lit.
unsigned lit(std::uint8_t latch) {
  unsigned m = 0;
  for (int i = 0; i < 7; ++i)
    if (!(latch >> kSegmentBit[i] & 1)) m |= 1u << i;
  return m;
}

constexpr unsigned mask(const char* segs) {
  unsigned m = 0;
  for (; *segs; ++segs) m |= 1u << (*segs - 'a');
  return m;
}

struct Glyph {
  unsigned segments;
  char c;
};
// The shapes the board's digit table lights (b and d are the lower-case shapes), and a lone bar.
constexpr Glyph kGlyphs[] = {
    {mask("abcdef"), '0'}, {mask("bc"), '1'},     {mask("abdeg"), '2'},  {mask("abcdg"), '3'},
    {mask("bcfg"), '4'},   {mask("acdfg"), '5'},  {mask("acdefg"), '6'}, {mask("abc"), '7'},
    {mask("abcdefg"), '8'}, {mask("abcdfg"), '9'}, {mask("abcefg"), 'A'}, {mask("cdefg"), 'B'},
    {mask("adef"), 'C'},   {mask("bcdeg"), 'D'},  {mask("adefg"), 'E'},  {mask("aefg"), 'F'},
    {mask("g"), '-'},
};
}  // namespace

Segs::Segs(Context& ctx) : Device(ctx, "segs", kBase, kSize) { define({{"SEGS", 0x0, kDark, WO}}); }

std::uint32_t Segs::read(std::uint32_t offset, unsigned) {
  guest_error("read of the write-only 7-segment latch at offset " + hex(offset) + " (reads 0xff)");
  return 0xff;
}

void Segs::write(std::uint32_t, std::uint32_t value, unsigned) { Device::latch(0) = value & 0xff; }

const char* Segs::register_name(std::uint32_t) const { return "SEGS"; }

std::string Segs::segments() const {
  std::string s;
  unsigned m = lit(latch());
  for (int i = 0; i < 7; ++i)
    if (m >> i & 1) s += static_cast<char>('a' + i);
  if (!(latch() >> kPointBit & 1)) s += '.';
  return s;
}

std::optional<char> Segs::decode(std::uint8_t latch) {
  unsigned m = lit(latch);
  for (const Glyph& g : kGlyphs)
    if (g.segments == m) return g.c;
  return std::nullopt;
}

}  // namespace sim::board
