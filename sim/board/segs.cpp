#include "board/segs.h"

namespace sim::board {

namespace {
// Latch bit of each segment, in the order a b c d e f g; a 0 lights it.
constexpr Field kSegment[7] = {{"A", 7}, {"B", 6}, {"C", 5}, {"D", 3}, {"E", 2}, {"F", 0}, {"G", 1}};
constexpr Field kPoint{"DP", 4};
constexpr std::uint32_t kLatchBits = 0xff;  // an 8-bit latch

// a..g as a 7-bit mask, bit 0 = a; set where the segment is lit.
unsigned lit(std::uint8_t latch) {
  unsigned m = 0;
  for (int i = 0; i < 7; ++i)
    if (!(latch & kSegment[i])) m |= 1u << i;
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

Segs::Segs(Context& ctx, std::uint32_t base) : Device(ctx, "segs", base, kSize) {
  define({{.name = "SEGS",
           .offset = 0x0,
           .reset = kDark,
           .access = WO,
           .writable = kLatchBits,
           .fields = {kSegment[0], kSegment[1], kSegment[2], kSegment[3], kSegment[4], kSegment[5], kSegment[6],
                      kPoint}}});
}

std::uint32_t Segs::read(std::uint32_t offset, unsigned) {
  guest_error("read of the write-only 7-segment latch at offset " + hex(offset) + " (reads 0xff)");
  return 0xff;
}

// Every offset of the window is the one latch.
void Segs::write(std::uint32_t, std::uint32_t value, unsigned width) {
  std::uint8_t before = latch();
  Device::write(0, value, width);
  if (latch() != before)
    for (auto& f : listeners_) f(latch());
}

const char* Segs::register_name(std::uint32_t) const { return "SEGS"; }

std::string Segs::describe(std::uint32_t, std::uint32_t value, unsigned) const { return Device::describe(0, value, 1); }

std::string Segs::segments() const {
  std::string s;
  unsigned m = lit(latch());
  for (int i = 0; i < 7; ++i)
    if (m >> i & 1) s += static_cast<char>('a' + i);
  if (!(latch() & kPoint)) s += '.';
  return s;
}

std::optional<char> Segs::decode(std::uint8_t latch) {
  unsigned m = lit(latch);
  for (const Glyph& g : kGlyphs)
    if (g.segments == m) return g.c;
  return std::nullopt;
}

}  // namespace sim::board
