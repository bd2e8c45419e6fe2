#include "board/keypad.h"

#include <stdexcept>

namespace sim::board {

namespace {
constexpr std::uint32_t kRowLinesShift = 1;  // A1 drives row 0
// The byte a row read gives: a column's bit is 0 while its key is pressed.
constexpr Field kColumn[Keypad::kColumns] = {{"C0", 3}, {"C1", 2}, {"C2", 1}, {"C3", 0}};
constexpr Field kUpper{"D7_4", 4, 4};

// The columns and the floating upper nibble in each byte lane of a row word.
std::vector<Field> lane_fields() {
  std::vector<Field> f;
  for (unsigned lane = 0; lane < 4; ++lane)
    for (const Field& c : {kColumn[0], kColumn[1], kColumn[2], kColumn[3], kUpper})
      f.push_back({c.name, c.pos + 8 * lane, c.width});
  return f;
}
}  // namespace

void Keypad::state(StateIo& io) {
  io(keys_, down_, upper_);
}

Keypad::Keypad(Context& ctx, std::uint32_t base, Pin& eint1)
    : Device(ctx, "keypad", base, kSize), eint1_(eint1),
      keys_(ctx.sched, kKeys, [this](int code, bool down) { contact(code, down); }) {
  // One word per row address of the board's description; each byte lane
  // decodes its own address, so a byte read at 0x1a, 0x16 or 0x0e lands in
  // the word below it.
  auto row = [this](const char* name, std::uint32_t word) {
    return Register{.name = name,
                    .offset = word,
                    .reset = 0xffffffff,
                    .access = RO,
                    .fields = lane_fields(),
                    .read = [this, word] { return lanes(word); },
                    .holds = until_event};
  };
  // The rows answer at 0x0e, 0x16, 0x1a and 0x1c.
  define({row("ROW3", 0x0c), row("ROW2", 0x14), row("ROW1", 0x18), row("ROW0", 0x1c)});
}

std::uint8_t Keypad::row_byte(std::uint32_t offset) const {
  std::uint32_t columns = bits({kColumn[0], kColumn[1], kColumn[2], kColumn[3]});
  for (int r = 0; r < kRows; ++r) {
    bool driven = ((offset >> (kRowLinesShift + static_cast<unsigned>(r))) & 1) == 0;
    if (!driven) continue;
    for (int k = 0; k < kColumns; ++k)
      if (pressed(kColumns * r + k)) columns &= ~kColumn[k];
  }
  return static_cast<std::uint8_t>(kUpper.put(upper_) | columns);
}

std::uint32_t Keypad::lanes(std::uint32_t word_offset) const {
  std::uint32_t v = 0;
  for (std::uint32_t b = 0; b < 4; ++b) v |= std::uint32_t{row_byte(word_offset + b)} << (8 * b);
  return v;
}

void Keypad::check(int code) {
  if (code < 0 || code >= kKeys) throw std::out_of_range("keypad: scan code " + std::to_string(code));
}

void Keypad::contact(int code, bool down) {
  down_ = static_cast<std::uint16_t>(down ? down_ | 1u << code : down_ & ~(1u << code));
  update_eint();
}

void Keypad::release_all() {
  for (int code = 0; code < kKeys; ++code)
    if (pressed(code)) keys_.tell(false, code, 0);
  keys_.cancel_lifts();
  down_ = 0;
  update_eint();
}

void Keypad::update_eint() {
  if (down_)
    eint1_.drive(false);
  else
    eint1_.release();
}

}  // namespace sim::board
