#include "board/lcd_panel.h"

#include <algorithm>
#include <string>

namespace sim::board {

namespace {
constexpr int kGreyStep = 255 / (LcdPanel::kLevels - 1);
}  // namespace

LcdPanel::LcdPanel(soc::VideoSignal& in, Diagnostics& diag) : diag_(diag) {
  in.on_frame([this](const soc::VideoSignal::Frame* f) {
    if (f)
      show(*f);
    else
      blank();
  });
}

void LcdPanel::show(const soc::VideoSignal::Frame& f) {
  if ((f.width != kWidth || f.height != kHeight) && !size_reported_) {
    size_reported_ = true;
    diag_.report("lcd panel", "frame of " + std::to_string(f.width) + " x " + std::to_string(f.height) +
                                  " on a 320 x 240 panel: only the overlap is shown");
  }
  bool differs = !lit_;
  if (f.width != kWidth || f.height != kHeight) {
    differs = true;
    image_.fill(kWhite);
  }
  int w = std::min(f.width, kWidth), h = std::min(f.height, kHeight);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = f.levels + static_cast<std::size_t>(y) * static_cast<std::size_t>(f.width);
    auto dst = image_.begin() + y * kWidth;
    if (!differs && !std::equal(row, row + w, dst)) differs = true;
    std::copy_n(row, w, dst);
  }
  lit_ = true;
  ++frames_;
  if (differs) changed();
}

void LcdPanel::blank() {
  image_.fill(kWhite);
  bool was_lit = lit_;
  lit_ = false;
  if (was_lit) changed();
}

void LcdPanel::changed() {
  ++changes_;
  for (auto& f : listeners_) f();
}

std::vector<std::uint8_t> LcdPanel::grey8() const {
  std::vector<std::uint8_t> out(image_.size());
  for (std::size_t i = 0; i < image_.size(); ++i)
    out[i] = static_cast<std::uint8_t>(255 - kGreyStep * (image_[i] & kBlack));
  return out;
}

}  // namespace sim::board
