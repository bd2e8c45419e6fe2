#pragma once
// The 4 x 4 key matrix behind a byte port (0x06000000 on the S3CEV40). A read
// drives low the rows whose address line (A1..A4 for rows 0..3) is 0; a pressed
// key in a driven row pulls its column low: bit 3 is column 0 ... bit 0 column
// 3. Any pressed key also holds EINT1 (port G pin 1) low. D7..D4 are not wired
// to the matrix; they read as the floating data bus, high unless a test says so.
#include <cstdint>

#include "board/held_keys.h"
#include "core/device.h"
#include "core/signals.h"

namespace sim::board {

class Keypad : public Device {
 public:
  static constexpr std::uint32_t kSize = 0x1000;
  static constexpr int kRows = 4, kColumns = 4, kKeys = kRows * kColumns;

  // The port's window at `base`, where the board decodes it.
  Keypad(Context& ctx, std::uint32_t base, Pin& eint1);

  // Scan code = 4 * row + column, 0x0 to 0xf. A press or release replaces a
  // timed press of the same key still held.
  void press(int code) {
    check(code);
    keys_.press(code);
  }
  // The same, released again after `hold` of virtual time.
  void press_for(int code, Time hold) {
    check(code);
    keys_.press_for(code, hold);
  }
  void release(int code) {
    check(code);
    keys_.release(code);
  }
  void release_all();
  // Told of every press and release, as HeldKeys tells them.
  using InputListener = HeldKeys<int>::InputListener;
  void on_input(InputListener f) { keys_.on_input(std::move(f)); }
  bool pressed(int code) const { return (down_ >> code & 1) != 0; }
  // What D7..D4 read as (low nibble of `v`).
  void set_upper_nibble(std::uint8_t v) { upper_ = v & 0xf; }

  // The byte a read at `offset` returns.
  std::uint8_t row_byte(std::uint32_t offset) const;

 private:
  void state(StateIo& io) override;
  std::uint32_t lanes(std::uint32_t word_offset) const;
  static void check(int code);
  void contact(int code, bool down);
  void update_eint();

  Pin& eint1_;
  HeldKeys<int> keys_;
  std::uint16_t down_ = 0;  // bit = scan code
  std::uint8_t upper_ = 0xf;
};

}  // namespace sim::board
