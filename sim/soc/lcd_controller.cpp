#include "soc/lcd_controller.h"

#include <algorithm>

namespace sim::soc {

namespace {
constexpr std::uint32_t kLcdcon1Writable = (1u << LcdController::kLinecntShift) - 1;  // LINECNT is read-only
constexpr std::uint32_t kDismodeMask = 3, kModeselMask = 3, kFieldMask2 = 3;
constexpr std::uint32_t kClkvalMask = 0x3ff, kLinevalMask = 0x3ff, kHozvalMask = 0x7ff, kLineblankMask = 0x7ff;
constexpr std::uint32_t kBaseMask = 0x1fffff, kBankMask = 0x3f;  // LCDBASEU/L: address bits 21..1; LCDBANK: 27..22
constexpr std::uint32_t kPagewidthMask = 0x1ff, kOffsizeMask = 0x7ff;
constexpr std::uint32_t kSyncClocksPerStep = 4;  // WLH and WDLY: 4, 8, 12 or 16 MCLK
constexpr std::uint32_t kLineblankUnit = 8;      // MCLK per LINEBLANK count
constexpr unsigned kNibble = 4;
constexpr std::uint8_t kLowNibble = 0xf, kDarkest = 15;
constexpr std::uint32_t kWordByteSwap = 3;  // BSWP=0: the bytes of a word leave in the order 3, 2, 1, 0

const char* dismode_name(std::uint32_t m) {
  switch (m) {
    case 0: return "4-bit dual scan";
    case 2: return "8-bit single scan";
    default: return "reserved display mode 3";
  }
}

const char* modesel_name(std::uint32_t m) {
  switch (m) {
    case 0: return "1 bpp (mono)";
    case 1: return "2 bpp (4-level grey)";
    default: return "8 bpp (colour)";
  }
}
}  // namespace

LcdController::LcdController(Context& ctx, const std::uint8_t* sdram, std::uint32_t sdram_base,
                             std::uint32_t sdram_size)
    : Device(ctx, "lcd", kBase, 0x48), sdram_(sdram), sdram_base_(sdram_base), sdram_size_(sdram_size),
      frame_(ctx.sched, [this] { end_of_frame(); }) {
  auto restart_if_idle = [this](std::uint32_t) {
    // A frame that could not be timed (CLKVAL 0) starts once the registers allow.
    if ((latch(kLcdcon1) & kEnvid) && !frame_.pending()) start_frame();
  };
  define({
      {"LCDCON1", kLcdcon1, 0x0, RW, [this] { return read_lcdcon1(); }, [this](std::uint32_t v) { write_lcdcon1(v); }},
      {"LCDCON2", kLcdcon2, 0x0, RW, {}, restart_if_idle},
      {"LCDSADDR1", kLcdsaddr1, 0x0, RW},
      {"LCDSADDR2", kLcdsaddr2, 0x0, RW},
      {"LCDSADDR3", kLcdsaddr3, 0x0, RW},
      {"REDLUT", 0x14, 0x0, RW},
      {"GREENLUT", 0x18, 0x0, RW},
      {"BLUELUT", 0x1c, 0x0, RW},
      {"DP1_2", 0x20, 0x0, RW},
      {"DP4_7", 0x24, 0x0, RW},
      {"DP3_5", 0x28, 0x0, RW},
      {"DP2_3", 0x2c, 0x0, RW},
      {"DP5_7", 0x30, 0x0, RW},
      {"DP3_4", 0x34, 0x0, RW},
      {"DP4_5", 0x38, 0x0, RW},
      {"DP6_7", 0x3c, 0x0, RW},
      {"LCDCON3", 0x40, 0x0, RW},
      {"DITHMODE", 0x44, 0x0, RW},
  });
  // A new MCLK changes VCLK: the frame under way starts over at the new rate.
  ctx.mclk.on_change([this](std::uint64_t) {
    if (frame_.pending()) start_frame();
  });
}

Time LcdController::line_period() const {
  std::uint32_t c1 = latch(kLcdcon1), c2 = latch(kLcdcon2);
  std::uint64_t clkval = (c1 >> kClkvalShift) & kClkvalMask;
  if (clkval == 0) return 0;
  std::uint64_t hozval = (c2 >> kHozvalShift) & kHozvalMask;
  std::uint64_t wlh = kSyncClocksPerStep * (((c1 >> kWlhShift) & kFieldMask2) + 1);
  std::uint64_t wdly = kSyncClocksPerStep * (((c1 >> kWdlyShift) & kFieldMask2) + 1);
  std::uint64_t blank = kLineblankUnit * ((c2 >> kLineblankShift) & kLineblankMask);
  return ctx_.mclk.cycles((hozval + 1) * 2 * clkval + wlh + wdly + blank);
}

Time LcdController::frame_period() const {
  return line_period() * ((latch(kLcdcon2) & kLinevalMask) + 1);
}

std::uint32_t LcdController::read_lcdcon1() const {
  std::uint32_t v = latch(kLcdcon1);
  Time line = line_period();
  if (!(v & kEnvid) || !frame_.pending() || line == 0) return v;
  // LINECNT counts down from LINEVAL to 0 over the frame.
  std::uint64_t lineval = latch(kLcdcon2) & kLinevalMask;
  std::uint64_t done = (now() - frame_start_) / line;
  std::uint64_t linecnt = done >= lineval ? 0 : lineval - done;
  return v | static_cast<std::uint32_t>(linecnt << kLinecntShift);
}

void LcdController::write_lcdcon1(std::uint32_t v) {
  bool was_on = video_.active() || frame_.pending();
  latch(kLcdcon1) = v & kLcdcon1Writable;
  bool on = v & kEnvid;
  if (on && !frame_.pending()) {
    Problem problem;
    std::string note;
    decode(problem, note);
    tell(problem, note);
    start_frame();
  } else if (!on && was_on) {
    frame_.cancel();
    video_.blank();
  }
}

void LcdController::start_frame() {
  frame_start_ = now();
  Time p = frame_period();
  if (p != 0) frame_.schedule_in(p);
}

void LcdController::end_of_frame() {
  Problem problem;
  std::string note;
  Scan s = decode(problem, note);
  tell(problem, note);
  if (problem.text.empty()) {
    std::uint32_t line = 0;
    gather(s, scanned_, line);
    ++frames_;
    bool same = sent_any_ && video_.active() && line == sent_line_ && s.width == sent_scan_.width &&
                s.height == sent_scan_.height && s.invert == sent_scan_.invert && scanned_ == sent_;
    if (same) {
      video_.repeat();
    } else {
      sent_.swap(scanned_);
      sent_line_ = line;
      sent_scan_ = s;
      sent_any_ = true;
      video_.send({s.width, s.height, nullptr,
                   [this](std::uint8_t* levels) { decode_levels(sent_scan_, sent_, sent_line_, levels); }});
    }
  } else if (video_.active()) {
    video_.blank();
  }
  start_frame();
}

void LcdController::tell(const Problem& problem, const std::string& note) {
  if (!problem.text.empty() && problem != problem_) {
    std::string text = problem.text + ": the panel stays blank";
    problem.unmodelled ? unmodelled(text) : guest_error(text);
  }
  if (!note.empty() && note != note_) guest_error(note);
  problem_ = problem;
  note_ = note;
}

LcdController::Scan LcdController::decode(Problem& problem, std::string& note) const {
  Scan s;
  std::uint32_t c1 = latch(kLcdcon1), c2 = latch(kLcdcon2);
  std::uint32_t a1 = latch(kLcdsaddr1), a2 = latch(kLcdsaddr2), a3 = latch(kLcdsaddr3);
  std::uint32_t dismode = (c1 >> kDismodeShift) & kDismodeMask, modesel = (a1 >> kModeselShift) & kModeselMask;
  if (dismode != kDismode4BitSingle) {
    problem = {std::string(dismode_name(dismode)) + " (LCDCON1) is not modelled, only 4-bit single scan", true};
    return s;
  }
  if (modesel != kModesel4Bpp) {
    problem = {std::string(modesel_name(modesel)) + " (LCDSADDR1 MODESEL) is not modelled, only 16-level grey", true};
    return s;
  }
  if (((c1 >> kClkvalShift) & kClkvalMask) == 0) {
    problem = {"CLKVAL 0 gives no VCLK"};
    return s;
  }
  s.width = static_cast<int>((((c2 >> kHozvalShift) & kHozvalMask) + 1) * kPixelsPerVclk);
  s.height = static_cast<int>((c2 & kLinevalMask) + 1);
  s.bank = ((a1 >> kBankShift) & kBankMask) * kBankSize;
  s.start = (a1 & kBaseMask) << 1;
  s.end = (a2 & kBaseMask) << 1;
  s.line_bytes = (a3 & kPagewidthMask) * 2;
  s.skip_bytes = ((a3 >> kOffsizeShift) & kOffsizeMask) * 2;
  s.swap = !(a2 & kBswp);
  s.invert = c1 & kInvvd;
  if (!in_sdram(s.bank, kBankSize)) {
    problem = {"frame buffer bank " + hex(s.bank) + " (LCDSADDR1 LCDBANK) is outside SDRAM"};
    return s;
  }

  auto add = [&note](const std::string& t) { note += (note.empty() ? "" : "; ") + t; };
  std::uint32_t pixels_fetched = s.line_bytes * 2;  // two 4-bit pixels a byte
  if (pixels_fetched != static_cast<std::uint32_t>(s.width))
    add("PAGEWIDTH gives " + std::to_string(pixels_fetched) + " pixels a line for a line of " +
        std::to_string(s.width));
  std::uint64_t span = std::uint64_t{s.line_bytes + s.skip_bytes} * static_cast<std::uint64_t>(s.height);
  if (s.start + span > kBankSize)
    add("frame buffer from " + hex(s.bank + s.start) + " crosses the end of its 4 MB bank: the fetch wraps to " +
        hex(s.bank));
  std::uint32_t expected_end = static_cast<std::uint32_t>((s.start + span) % kBankSize);
  if (s.end != expected_end)
    add("LCDSADDR2 ends the buffer at " + hex(s.bank + s.end) + ", the frame at " + hex(s.bank + expected_end));
  return s;
}

void LcdController::gather(const Scan& s, std::vector<std::uint8_t>& raw, std::uint32_t& line) const {
  line = std::min<std::uint32_t>(s.line_bytes, static_cast<std::uint32_t>(s.width + 1) / 2);
  raw.resize(static_cast<std::size_t>(line) * static_cast<std::size_t>(s.height));
  // The DMA address counter runs inside the bank and returns to the start at the end address.
  std::uint32_t counter = s.start;
  auto step = [&](std::uint32_t n) {
    std::uint32_t to_end = s.end > counter ? s.end - counter : kBankSize - counter + s.end;
    if (n < to_end) {
      counter = (counter + n) % kBankSize;
      return;
    }
    for (; n > 0; --n) {
      counter = (counter + 1) % kBankSize;
      if (counter == s.end) counter = s.start;
    }
  };
  const std::uint8_t* bank = sdram_ + (s.bank - sdram_base_);
  std::uint32_t swap = s.swap ? kWordByteSwap : 0;
  for (int y = 0; y < s.height; ++y) {
    std::uint8_t* dst = &raw[static_cast<std::size_t>(y) * line];
    bool wraps = counter + line > kBankSize || (s.end > counter && s.end < counter + line);
    if (!wraps) {
      // The usual line: one run of bytes, no end address or bank edge inside it.
      for (std::uint32_t b = 0; b < line; ++b) dst[b] = bank[(counter + b) ^ swap];
      step(s.line_bytes);
    } else {
      for (std::uint32_t b = 0; b < s.line_bytes; ++b) {
        if (b < line) dst[b] = bank[counter ^ swap];
        step(1);
      }
    }
    step(s.skip_bytes);
  }
}

// Two 4-bit pixels a byte, the left one in the high nibble; pixels the line's
// bytes do not reach stay at level 0 (before INVVD).
void LcdController::decode_levels(const Scan& s, const std::vector<std::uint8_t>& raw, std::uint32_t line,
                                  std::uint8_t* levels) {
  for (int y = 0; y < s.height; ++y) {
    std::uint8_t* row = levels + static_cast<std::size_t>(y) * static_cast<std::size_t>(s.width);
    const std::uint8_t* src = &raw[static_cast<std::size_t>(y) * line];
    int x = 0;
    for (std::uint32_t b = 0; b < line && x < s.width; ++b) {
      row[x++] = src[b] >> kNibble;
      if (x < s.width) row[x++] = src[b] & kLowNibble;
    }
    std::fill(row + x, row + s.width, 0);
    if (s.invert)
      for (int i = 0; i < s.width; ++i) row[i] = static_cast<std::uint8_t>(kDarkest - row[i]);
  }
}

bool LcdController::in_sdram(std::uint32_t addr, std::uint32_t len) const {
  return addr >= sdram_base_ && len <= sdram_size_ && addr - sdram_base_ <= sdram_size_ - len;
}

}  // namespace sim::soc
