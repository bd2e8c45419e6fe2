#pragma once
// The board's 320 x 240 STN panel, 16 grey levels: level 0 (WHITE) is the
// light background, 15 (BLACK) the darkest ink. It holds the last frame the
// LCD controller sent and is blank (all 0, light) while the video is off.
// Whoever looks at it (a page, a recording, a screen wait, a test) says so
// with a Viewer for as long as it looks: only then are the frames fetched,
// each exactly as it was at its end. A look without a viewer reads the frame
// buffer as it is at that moment.
#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "core/diagnostics.h"
#include "soc/lcd_controller.h"

namespace sim::board {

class LcdPanel {
 public:
  static constexpr int kWidth = 320, kHeight = 240, kLevels = 16;
  static constexpr std::uint8_t kWhite = 0, kBlack = kLevels - 1;
  using Image = std::array<std::uint8_t, static_cast<std::size_t>(kWidth * kHeight)>;

  LcdPanel(soc::VideoSignal& in, Diagnostics& diag);

  // Someone looks at the panel while one of these lives (no longer than the panel).
  class Viewer {
   public:
    explicit Viewer(LcdPanel& p) : panel_(&p) { p.in_.add_viewer(); }
    ~Viewer() {
      if (panel_) panel_->in_.remove_viewer();
    }
    Viewer(Viewer&& o) noexcept : panel_(o.panel_) { o.panel_ = nullptr; }
    Viewer& operator=(Viewer&& o) noexcept {
      std::swap(panel_, o.panel_);
      return *this;
    }
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;
    // The panel is gone (its board with it): nothing to tell it.
    void forget() { panel_ = nullptr; }

   private:
    LcdPanel* panel_;
  };
  bool viewed() const { return in_.viewed(); }

  bool lit() const { return lit_; }
  // Grey levels, row-major from the top left (made from the frame now, if it came undecoded).
  const Image& image() const;
  std::uint8_t level(int x, int y) const { return image()[static_cast<std::size_t>(y * kWidth + x)]; }
  // Frames shown since power-on.
  std::uint64_t frames() const { return frames_; }
  // Pictures that differed from the one before (lit or blank counts too);
  // while nobody looks, only lighting up counts.
  std::uint64_t changes() const { return changes_; }
  // Called after each change of the picture.
  void on_change(std::function<void()> f) { listeners_.push_back(std::move(f)); }
  // 8-bit grey of each pixel as the eye sees it: 255 for level 0 down to 0 for level 15.
  std::vector<std::uint8_t> grey8() const;
  // The picture shown, whether lit, and the counts of frames and changes.
  void state(StateIo& io);

 private:
  void show(const soc::VideoSignal::Frame& f);
  // The undecoded frame's picture into `out`, which holds the one before it.
  void decode_pending(Image& out) const;
  void unseen(const soc::VideoSignal::Frame& f);
  void report_size(const soc::VideoSignal::Frame& f);
  void blank();
  void changed();

  soc::VideoSignal& in_;
  Diagnostics& diag_;
  mutable Image image_{};
  // A frame sent undecoded, until someone looks.
  mutable std::function<void(std::uint8_t*)> pending_;
  int pending_width_ = 0, pending_height_ = 0;
  mutable std::vector<std::uint8_t> scratch_;
  bool lit_ = false;
  bool size_reported_ = false;
  std::uint64_t frames_ = 0, changes_ = 0;
  std::vector<std::function<void()>> listeners_;
};

}  // namespace sim::board
