#pragma once
// The 7-segment display latch of the S3CEV40 (at 0x02140000): an 8-bit write-only
// latch, active low (bit 7 a, 6 b, 5 c, 4 decimal point, 3 d, 2 e, 1 g, 0 f).
// The board decodes few address lines, so the whole 4 KB window is the latch.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/device.h"

namespace sim::board {

class Segs : public Device {
 public:
  static constexpr std::uint32_t kSize = 0x1000;
  static constexpr std::uint8_t kDark = 0xff;

  // The latch's window at `base`, where the board decodes it.
  Segs(Context& ctx, std::uint32_t base);

  std::uint32_t read(std::uint32_t offset, unsigned width) override;
  void write(std::uint32_t offset, std::uint32_t value, unsigned width) override;
  const char* register_name(std::uint32_t offset) const override;
  std::string describe(std::uint32_t offset, std::uint32_t value, unsigned width) const override;

  std::uint8_t latch() const { return Device::latch(0); }
  // Lit segments in the order a..g, then "." for the decimal point; "" when dark.
  std::string segments() const;
  // The character the lit segments a..g show, '0'..'9', 'A'..'F' or '-', if any.
  static std::optional<char> decode(std::uint8_t latch);
  std::optional<char> digit() const { return decode(latch()); }
  // Called with the new latch byte whenever a write changes it.
  void on_change(std::function<void(std::uint8_t)> f) { listeners_.push_back(std::move(f)); }

 private:
  void state(StateIo&) override {}  // the latch is all of it
  std::vector<std::function<void(std::uint8_t)>> listeners_;
};

}  // namespace sim::board
