/*
 * Times frames from the LCD registers, reads the frame buffer and hands grey levels to the video
 * output. Enabling the controller schedules an event one frame period ahead; at its end the
 * registers are decoded into a Scan, the frame is delivered or the output blanked, and the next
 * period begins. For a viewed frame, gather collects raw bytes in scan order, and decode_levels
 * turns them into pixels only on demand. The sent_ members together describe the last picture,
 * against which the next one is compared to detect a repeat.
 */
#include "soc/lcd_controller.h"

#include <algorithm>
#include <cstring>

namespace sim::soc {

namespace {
constexpr std::uint32_t kSyncClocksPerStep = 4;  // WLH and WDLY: 4, 8, 12 or 16 MCLK
constexpr std::uint32_t kLineblankUnit = 8;      // MCLK per LINEBLANK count
constexpr unsigned kNibble = 4;
constexpr std::uint8_t kLowNibble = 0xf, kDarkest = 15;
// Used as an XOR on the byte address: offsets 4, 5, 6, 7 become 7, 6, 5, 4.
constexpr std::uint32_t kWordByteSwap = 3;  // BSWP=0: the bytes of a word leave in the order 3, 2, 1, 0
constexpr std::uint32_t kByteInWord = 3, kWordBytes = 4;
constexpr Field kSelfRefresh{"SELFREF", 0};  // LCDCON3

// Mode 1 has no case because decode asks for a name only after ruling it out; that leaves 3 for
// the default.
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

// late_ is left out because a late look refills it before reading it.
void LcdController::state(StateIo& io) {
  io(video_, frame_, frame_start_, frames_, scanned_, sent_, sent_line_, sent_scan_, sent_any_, problem_.text, problem_.unmodelled,
     note_);
}

LcdController::LcdController(Context& ctx, Bus& bus)
    : Device(ctx, "lcd_controller", kBase, 0x48), bus_(bus), frame_(ctx.sched, [this] { end_of_frame(); }) {
  // A frame already under way keeps its scheduled end, so a new LCDCON2 changes the length only
  // from the next frame on.
  auto restart_if_idle = [this](std::uint32_t) {
    // A frame that could not be timed (CLKVAL 0) starts once the registers allow.
    if ((latch(kLcdcon1) & kEnvid) && !frame_.pending()) start_frame();
  };
  define({
      {.name = "LCDCON1",
       .offset = kLcdcon1,
       .writable = bits({kEnvid, kInvvd, kInvframe, kInvline, kInvclk, kDismode, kMmode, kWdly, kWlh, kClkval}),
       .fields = {kEnvid, kInvvd, kInvframe, kInvline, kInvclk, kDismode, kMmode, kWdly, kWlh, kClkval, kLinecnt},
       .read = [this] { return read_lcdcon1(); },
       .write = [this](std::uint32_t v) { write_lcdcon1(v); }},
      {.name = "LCDCON2", .offset = kLcdcon2, .fields = {kLineval, kHozval, kLineblank}, .write = restart_if_idle},
      {.name = "LCDSADDR1", .offset = kLcdsaddr1, .writable = kWholeWord, .fields = {kBaseU, kBank, kModesel}},
      {.name = "LCDSADDR2", .offset = kLcdsaddr2, .writable = kWholeWord, .fields = {kBaseL, kMval, kBswp}},
      {.name = "LCDSADDR3", .offset = kLcdsaddr3, .writable = kWholeWord, .fields = {kPagewidth, kOffsize}},
      {.name = "REDLUT", .offset = 0x14},
      {.name = "GREENLUT", .offset = 0x18},
      {.name = "BLUELUT", .offset = 0x1c},
      {.name = "DP1_2", .offset = 0x20},
      {.name = "DP4_7", .offset = 0x24},
      {.name = "DP3_5", .offset = 0x28},
      {.name = "DP2_3", .offset = 0x2c},
      {.name = "DP5_7", .offset = 0x30},
      {.name = "DP3_4", .offset = 0x34},
      {.name = "DP4_5", .offset = 0x38},
      {.name = "DP6_7", .offset = 0x3c},
      {.name = "LCDCON3", .offset = 0x40, .writable = kWholeWord, .fields = {kSelfRefresh}},
      {.name = "DITHMODE", .offset = 0x44},
  });
  // A new MCLK changes VCLK: the frame under way starts over at the new rate.
  ctx.mclk.on_change([this](std::uint64_t) {
    if (frame_.pending()) start_frame();
  });
}

Time LcdController::line_period() const {
  std::uint32_t c1 = latch(kLcdcon1), c2 = latch(kLcdcon2);
  std::uint64_t clkval = kClkval.get(c1);
  // Zero stands for "no timing" and carries through frame_period, where start_frame takes it as a
  // reason not to schedule.
  if (clkval == 0) return 0;
  std::uint64_t hozval = kHozval.get(c2);
  std::uint64_t wlh = kSyncClocksPerStep * (kWlh.get(c1) + 1);
  std::uint64_t wdly = kSyncClocksPerStep * (kWdly.get(c1) + 1);
  std::uint64_t blank = kLineblankUnit * kLineblank.get(c2);
  // With HOZVAL 79, CLKVAL 10, WLH and WDLY 0 and LINEBLANK 10, a line takes 80 * 20 + 4 + 4 + 80
  // = 1688 MCLK.
  return ctx_.mclk.cycles((hozval + 1) * 2 * clkval + wlh + wdly + blank);
}

Time LcdController::frame_period() const { return line_period() * (kLineval.get(latch(kLcdcon2)) + 1); }

std::uint32_t LcdController::read_lcdcon1() const {
  std::uint32_t v = latch(kLcdcon1);
  Time line = line_period();
  // The line test guards the division below: CLKVAL can be cleared while a frame is still pending.
  if (!(v & kEnvid) || !frame_.pending() || line == 0) return v;
  // LINECNT counts down from LINEVAL to 0 over the frame.
  std::uint64_t lineval = kLineval.get(latch(kLcdcon2));
  std::uint64_t done = (now() - frame_start_) / line;
  // With LINEVAL 239 and 100 lines done this gives 139. The clamp matters when a register write
  // shortens the lines in mid-frame, since done can then pass LINEVAL and the subtraction would
  // wrap.
  std::uint64_t linecnt = done >= lineval ? 0 : lineval - done;
  return v | kLinecnt.put(static_cast<std::uint32_t>(linecnt));
}

void LcdController::write_lcdcon1(std::uint32_t v) {
  bool was_on = video_.active() || frame_.pending();
  bool on = v & kEnvid;
  if (on && !frame_.pending()) {
    Problem problem;
    std::string note;
    // Decoded here only to report bad settings at once; the Scan is dropped, and the registers are
    // decoded again when the frame ends.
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
  // With no period nothing is scheduled, and the controller idles until a write to LCDCON1 or
  // LCDCON2 starts it again.
  if (p != 0) frame_.schedule_in(p);
}

void LcdController::end_of_frame() {
  Problem problem;
  std::string note;
  Scan s = decode(problem, note);
  tell(problem, note);
  if (problem.text.empty()) {
    // Counts frames that could be shown, viewed or not; periods that end with a problem are left
    // out.
    ++frames_;
    if (video_.viewed())
      fetched_frame(s);
    else
      unseen_frame(s);
  } else if (video_.active()) {
    video_.blank();
  }
  // Runs after a problem too, so corrected registers are picked up at the end of a later period.
  start_frame();
}

void LcdController::fetched_frame(const Scan& s) {
  std::uint32_t line = 0;
  gather(s, scanned_, line);
  // Addresses are not compared: the same bytes from another buffer still count as a repeat. The
  // active() test forces a new send after the output was blanked, and the costly byte comparison
  // comes last.
  bool same = sent_any_ && video_.active() && line == sent_line_ && s.width == sent_scan_.width &&
              s.height == sent_scan_.height && s.invert == sent_scan_.invert && scanned_ == sent_;
  if (same) {
    video_.repeat();
    return;
  }
  // Swapping hands the old buffer to the next scan for reuse. The sent_ members must be complete
  // before send, because the decoder passed there reads them whenever it is called.
  sent_.swap(scanned_);
  sent_line_ = line;
  sent_scan_ = s;
  sent_any_ = true;
  video_.send({s.width, s.height, nullptr,
               [this](std::uint8_t* levels) { decode_levels(sent_scan_, sent_, sent_line_, levels); }});
}

void LcdController::unseen_frame(const Scan& s) {
  // Whatever the panel shows next is news, even the picture sent last.
  sent_any_ = false;
  // The lambda holds its own copy of s because it may run after this function has returned and the
  // registers have changed.
  video_.unseen({s.width, s.height, nullptr, [this, s](std::uint8_t* levels) {
                   std::uint32_t line = 0;
                   gather(s, late_, line);
                   decode_levels(s, late_, line, levels);
                 }});
}

void LcdController::tell(const Problem& problem, const std::string& note) {
  if (!problem.text.empty() && problem != problem_) {
    std::string text = problem.text + ": the panel stays blank";
    problem.unmodelled ? unmodelled(text) : guest_error(text);
  }
  if (!note.empty() && note != note_) guest_error(note);
  // Stored even when empty, so a problem that goes away and comes back is reported again.
  problem_ = problem;
  note_ = note;
}

LcdController::Scan LcdController::decode(Problem& problem, std::string& note) const {
  Scan s;
  std::uint32_t c1 = latch(kLcdcon1), c2 = latch(kLcdcon2);
  std::uint32_t a1 = latch(kLcdsaddr1), a2 = latch(kLcdsaddr2), a3 = latch(kLcdsaddr3);
  std::uint32_t dismode = kDismode.get(c1), modesel = kModesel.get(a1);
  // From here on, a problem returns a Scan that is not fit for use, so callers must check
  // problem.text first. A note only warns, and its Scan is still shown.
  if (dismode != kDismode4BitSingle) {
    problem = {std::string(dismode_name(dismode)) + " (LCDCON1) is not modelled, only 4-bit single scan", true};
    return s;
  }
  if (modesel != kModesel4Bpp) {
    problem = {std::string(modesel_name(modesel)) + " (LCDSADDR1 MODESEL) is not modelled, only 16-level grey", true};
    return s;
  }
  if (kClkval.get(c1) == 0) {
    problem = {"CLKVAL 0 gives no VCLK"};
    return s;
  }
  s.width = static_cast<int>((kHozval.get(c2) + 1) * kPixelsPerVclk);
  s.height = static_cast<int>(kLineval.get(c2) + 1);
  s.bank = kBank.get(a1) * kBankSize;
  s.start = kBaseU.get(a1) * 2;  // address bits 21..1
  s.end = kBaseL.get(a2) * 2;
  s.line_bytes = kPagewidth.get(a3) * 2;  // halfwords
  s.skip_bytes = kOffsize.get(a3) * 2;
  s.swap = !(a2 & kBswp);
  s.invert = c1 & kInvvd;
  if (!bus_.ram(s.bank, kBankSize)) {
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
  // From start 0, 240 lines of 160 bytes with no skip end at 0x9600. A buffer that ends exactly at
  // the bank's end gives 0, since the 21-bit halfword address cannot express 4 MB.
  std::uint32_t expected_end = static_cast<std::uint32_t>((s.start + span) % kBankSize);
  if (s.end != expected_end)
    add("LCDSADDR2 ends the buffer at " + hex(s.bank + s.end) + ", the frame at " + hex(s.bank + expected_end));
  return s;
}

void LcdController::gather(const Scan& s, std::vector<std::uint8_t>& raw, std::uint32_t& line) {
  // Bytes fetched beyond the visible width are not kept, and a short PAGEWIDTH yields fewer than
  // the width needs. A width of 320 needs 160 bytes.
  line = std::min<std::uint32_t>(s.line_bytes, static_cast<std::uint32_t>(s.width + 1) / 2);
  raw.resize(static_cast<std::size_t>(line) * static_cast<std::size_t>(s.height));
  // The DMA address counter runs inside the bank and returns to the start at the end address.
  std::uint32_t counter = s.start;
  auto step = [&](std::uint32_t n) {
    // Distance to the end address, going round the bank if it lies behind; a counter already at
    // the end has a full lap to go. Shorter moves jump at once, and only those that reach the end
    // go byte by byte to return to the start at the right place.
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
  // One fetch of what the scan covers, in whole words: from the start on, or
  // the whole bank when the scan runs over its end.
  std::uint64_t span = std::uint64_t{s.line_bytes + s.skip_bytes} * static_cast<std::uint64_t>(s.height);
  std::uint32_t lo = 0, hi = kBankSize;
  if (s.start + span <= kBankSize) {
    // Rounded out to whole words because the byte swap can read any byte of a word the scan
    // touches: start 2 with span 100 fetches 0 to 104.
    lo = s.start & ~kByteInWord;
    hi = static_cast<std::uint32_t>((s.start + span + kByteInWord) & ~std::uint64_t{kByteInWord});
  }
  const std::uint8_t* fetched = bus_.fetch(name().c_str(), s.bank + lo, hi - lo);
  auto bank = [fetched, lo](std::uint32_t at) { return fetched[at - lo]; };
  std::uint32_t swap = s.swap ? kWordByteSwap : 0;
  for (int y = 0; y < s.height; ++y) {
    std::uint8_t* dst = &raw[static_cast<std::size_t>(y) * line];
    // An end address exactly at counter + line does not count, since the line's bytes are all read
    // before the counter returns.
    bool wraps = counter + line > kBankSize || (s.end > counter && s.end < counter + line);
    if (!wraps) {
      // The usual line: one run of bytes, no end address or bank edge inside it.
      const std::uint8_t* src = fetched + (counter - lo);
      if (!swap) {
        std::memcpy(dst, src, line);
      } else if (counter % kWordBytes == 0 && line % kWordBytes == 0) {
        for (std::uint32_t b = 0; b < line; b += kWordBytes) {
          dst[b] = src[b + 3];
          dst[b + 1] = src[b + 2];
          dst[b + 2] = src[b + 1];
          dst[b + 3] = src[b];
        }
      } else {
        for (std::uint32_t b = 0; b < line; ++b) dst[b] = bank((counter + b) ^ swap);
      }
      step(s.line_bytes);
    } else {
      // Runs over the whole fetched line, not just the kept part, so that the counter ends up
      // where step(s.line_bytes) would leave it.
      for (std::uint32_t b = 0; b < s.line_bytes; ++b) {
        if (b < line) dst[b] = bank(counter ^ swap);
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
      // Byte 0x3a gives levels 3 and 10, or 12 and 5 when inverted below.
      row[x++] = src[b] >> kNibble;
      if (x < s.width) row[x++] = src[b] & kLowNibble;
    }
    // Filling comes before the inversion, so with INVVD set the unreached pixels end up at 15.
    std::fill(row + x, row + s.width, 0);
    if (s.invert)
      for (int i = 0; i < s.width; ++i) row[i] = static_cast<std::uint8_t>(kDarkest - row[i]);
  }
}

}  // namespace sim::soc
