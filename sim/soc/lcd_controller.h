#pragma once
// LCD controller. While ENVID is set it fetches the frame buffer from SDRAM
// as a bus master ("lcd_controller"), a frame every frame period, and sends each whole frame of
// grey levels on its video output; with ENVID clear the output is blank.
// Modelled: 16-level grey (4 bpp) on a 4-bit single-scan panel, LCDSADDR1/2/3
// addressing inside the 4 MB bank, byte swap, INVVD. Other display modes and
// depths are reported and give a blank output. The dithering registers and
// the colour tables are stored only: each 4-bit value is shown as its level.
//
// Frame period, in MCLK cycles, with VCLK = MCLK / (2 * CLKVAL):
//   (LINEVAL + 1) * ((HOZVAL + 1) * 2 * CLKVAL + WLH + WDLY + 8 * LINEBLANK)
// where WLH and WDLY are 4, 8, 12 or 16 MCLK for field values 0..3. The frame
// ends exactly at the end of its period whether or not anyone looks; it is
// fetched then, as one picture, only while someone looks at the output. A
// fetched frame whose bytes are those of the frame before is sent as a
// repeat, and a new one is turned into grey levels only when someone reads
// it. A frame nobody looked at fetches nothing: a late look reads the buffer
// as it is at that moment.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/bus.h"
#include "core/device.h"

namespace sim::soc {

// The controller's video output as the panel connector sees it.
class VideoSignal {
 public:
  // width x height grey levels, row-major, 0 lightest .. 15 darkest: given,
  // or made by `decode` into a buffer of that size when someone looks.
  struct Frame {
    int width = 0, height = 0;
    const std::uint8_t* levels = nullptr;
    std::function<void(std::uint8_t* levels)> decode = {};
  };
  // Whoever looks at the output says so, for as long as it looks; frames are
  // fetched only while someone does.
  void add_viewer() { ++viewers_; }
  void remove_viewer() {
    if (viewers_ > 0) --viewers_;
  }
  bool viewed() const { return viewers_ > 0; }

  void send(const Frame& f) {
    active_ = true;
    for (auto& l : listeners_) l(&f);
  }
  // The same picture as the last one sent, scanned again.
  void repeat() {
    for (auto& l : repeat_listeners_) l();
  }
  // A frame went by while nobody looked: `f.decode` fetches the buffer as it
  // is when it is called.
  void unseen(const Frame& f) {
    active_ = true;
    for (auto& l : unseen_listeners_) l(f);
  }
  void blank() {
    active_ = false;
    for (auto& l : listeners_) l(nullptr);
  }
  bool active() const { return active_; }
  void state(StateIo& io) { io(active_); }
  // Called with each frame sent, or nullptr when the output goes blank.
  void on_frame(std::function<void(const Frame*)> f) { listeners_.push_back(std::move(f)); }
  void on_repeat(std::function<void()> f) { repeat_listeners_.push_back(std::move(f)); }
  void on_unseen(std::function<void(const Frame&)> f) { unseen_listeners_.push_back(std::move(f)); }

 private:
  bool active_ = false;
  unsigned viewers_ = 0;
  std::vector<std::function<void(const Frame*)>> listeners_;
  std::vector<std::function<void()>> repeat_listeners_;
  std::vector<std::function<void(const Frame&)>> unseen_listeners_;
};

class LcdController : public Device {
 public:
  static constexpr std::uint32_t kBase = 0x01f00000;
  static constexpr std::uint32_t kBankSize = 4u << 20;  // the address registers reach one 4 MB bank

  // LCDCON1; LINECNT is the controller's.
  static constexpr Field kEnvid{"ENVID", 0}, kInvvd{"INVVD", 1}, kInvframe{"INVFRAME", 2}, kInvline{"INVLINE", 3},
      kInvclk{"INVCLK", 4}, kDismode{"DISMODE", 5, 2}, kMmode{"MMODE", 7}, kWdly{"WDLY", 8, 2}, kWlh{"WLH", 10, 2},
      kClkval{"CLKVAL", 12, 10}, kLinecnt{"LINECNT", 22, 10};
  static constexpr unsigned kLinecntShift = kLinecnt.pos;
  static constexpr std::uint32_t kDismode4BitSingle = 1;
  // LCDCON2
  static constexpr Field kLineval{"LINEVAL", 0, 10}, kHozval{"HOZVAL", 10, 11}, kLineblank{"LINEBLANK", 21, 11};
  // LCDSADDR1/2/3
  static constexpr Field kBaseU{"LCDBASEU", 0, 21}, kBank{"LCDBANK", 21, 6}, kModesel{"MODESEL", 27, 2};
  static constexpr Field kBaseL{"LCDBASEL", 0, 21}, kMval{"MVAL", 21, 8}, kBswp{"BSWP", 29};
  static constexpr Field kPagewidth{"PAGEWIDTH", 0, 9}, kOffsize{"OFFSIZE", 9, 11};
  static constexpr std::uint32_t kModesel4Bpp = 2;
  static constexpr unsigned kPixelsPerVclk = 4;  // 4-bit data bus

  // The frame buffer is fetched through `bus`, from its RAM.
  LcdController(Context& ctx, Bus& bus);

  VideoSignal& video() { return video_; }
  // The present frame period, or 0 while the registers give none.
  Time frame_period() const;
  std::uint64_t frames() const { return frames_; }
  // Why the present settings cannot be shown; empty when they can.
  const std::string& problem() const { return problem_.text; }

 private:
  void state(StateIo& io) override;
  static constexpr std::uint32_t kLcdcon1 = 0x00, kLcdcon2 = 0x04, kLcdsaddr1 = 0x08, kLcdsaddr2 = 0x0c,
                                 kLcdsaddr3 = 0x10;

  // The registers decoded into what one scan does.
  struct Scan {
    int width = 0, height = 0;
    std::uint32_t bank = 0, start = 0, end = 0;   // bank base; offsets of start and end in it
    std::uint32_t line_bytes = 0, skip_bytes = 0;  // fetched per line, skipped after it
    bool swap = false, invert = false;
    void state(StateIo& io) { io(width, height, bank, start, end, line_bytes, skip_bytes, swap, invert); }
  };

  std::uint32_t read_lcdcon1() const;
  void write_lcdcon1(std::uint32_t v);
  void start_frame();
  void end_of_frame();
  // Why a scan cannot be shown: a setting the guest got wrong, or one not modelled.
  struct Problem {
    std::string text;
    bool unmodelled = false;
    bool operator==(const Problem&) const = default;
  };
  Scan decode(Problem& problem, std::string& note) const;
  void tell(const Problem& problem, const std::string& note);
  // The bytes a scan reads for its pixels, `line` a line, in the order it reads them.
  void gather(const Scan& s, std::vector<std::uint8_t>& raw, std::uint32_t& line);
  void fetched_frame(const Scan& s);
  void unseen_frame(const Scan& s);
  static void decode_levels(const Scan& s, const std::vector<std::uint8_t>& raw, std::uint32_t line,
                            std::uint8_t* levels);
  Time line_period() const;

  Bus& bus_;
  VideoSignal video_;
  Event frame_;
  Time frame_start_ = 0;
  std::uint64_t frames_ = 0;
  std::vector<std::uint8_t> scanned_, sent_;  // bytes of this scan and of the last picture sent
  std::uint32_t sent_line_ = 0;
  Scan sent_scan_;
  bool sent_any_ = false;  // and the panel still shows it
  std::vector<std::uint8_t> late_;  // a late look's bytes
  Problem problem_;  // last reported, so each is reported once
  std::string note_;
};

}  // namespace sim::soc
