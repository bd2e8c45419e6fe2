/*
 * Keeps the picture of the video signal as grey levels and puts off decoding until pixels are
 * needed. A frame that brings its levels is compared and copied at once; one without them is kept
 * as its decode function in pending_. While pending_ is set, image_ still holds an older picture,
 * so readers must go through image().
 */
#include "board/lcd_panel.h"

#include <algorithm>
#include <string>

namespace sim::board {

namespace {
// 255 / 15 is exactly 17, so level 15 comes out as 255 - 17 * 15 = 0 and level 0 as 255.
constexpr int kGreyStep = 255 / (LcdPanel::kLevels - 1);
}  // namespace

// What shows now: a frame sent undecoded is decoded into a copy, so that
// taking a snapshot changes nothing of a panel nobody looks at.
void LcdPanel::state(StateIo& io) {
  Image shown = image_;
  // On load the copy is about to be overwritten, so decoding into it would be wasted work.
  if (pending_ && !io.loading()) decode_pending(shown);
  io(shown, lit_, size_reported_, frames_, changes_);
  if (!io.loading()) return;
  // The loaded picture is already decoded; a frame left pending from before the load would
  // overwrite it at the next image().
  image_ = shown;
  pending_ = nullptr;
}

LcdPanel::LcdPanel(soc::VideoSignal& in, Diagnostics& diag) : in_(in), diag_(diag) {
  in.on_frame([this](const soc::VideoSignal::Frame* f) {
    if (f)
      show(*f);
    else
      blank();
  });
  // A repeat counts as a frame but leaves the picture and the change count alone.
  in.on_repeat([this] { ++frames_; });
  in.on_unseen([this](const soc::VideoSignal::Frame& f) { unseen(f); });
}

const LcdPanel::Image& LcdPanel::image() const {
  if (!pending_) return image_;
  decode_pending(image_);
  pending_ = nullptr;
  return image_;
}

void LcdPanel::decode_pending(Image& out) const {
  int w = std::min(pending_width_, kWidth), h = std::min(pending_height_, kHeight);
  // Only a frame of exactly the panel's size can be decoded straight into the array.
  if (pending_width_ == kWidth && pending_height_ == kHeight) {
    pending_(out.data());
    return;
  }
  // Any other size is decoded whole, then cropped: a 640 x 200 frame gives 320 levels from each of
  // the offsets 0, 640, 1280 and so on, and rows 200 to 239 stay white.
  scratch_.resize(static_cast<std::size_t>(pending_width_) * static_cast<std::size_t>(pending_height_));
  pending_(scratch_.data());
  out.fill(kWhite);
  for (int y = 0; y < h; ++y)
    std::copy_n(scratch_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(pending_width_), w,
                out.begin() + y * kWidth);
}

void LcdPanel::report_size(const soc::VideoSignal::Frame& f) {
  if ((f.width != kWidth || f.height != kHeight) && !size_reported_) {
    size_reported_ = true;
    diag_.report(Diagnostics::Category::kGuestError, "lcd panel",
                 "frame of " + std::to_string(f.width) + " x " + std::to_string(f.height) +
                     " on a 320 x 240 panel: only the overlap is shown");
  }
}

void LcdPanel::unseen(const soc::VideoSignal::Frame& f) {
  report_size(f);
  pending_ = f.decode;
  pending_width_ = f.width;
  pending_height_ = f.height;
  ++frames_;
  // There are no pixels to compare here, so only going from dark to lit counts as a change.
  if (lit_) return;
  lit_ = true;
  changed();
}

void LcdPanel::show(const soc::VideoSignal::Frame& f) {
  report_size(f);
  // Without levels to compare, the frame counts as a change even if its pixels turn out the same.
  if (!f.levels) {
    // A new picture, made when someone looks.
    pending_ = f.decode;
    pending_width_ = f.width;
    pending_height_ = f.height;
    lit_ = true;
    ++frames_;
    changed();
    return;
  }
  // The comparison needs the previous picture in image_, and a pending_ left set would overwrite
  // this frame at the next look.
  image();  // an older frame still undecoded is replaced below
  bool differs = !lit_;
  if (f.width != kWidth || f.height != kHeight) {
    differs = true;
    image_.fill(kWhite);
  }
  int w = std::min(f.width, kWidth), h = std::min(f.height, kHeight);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = f.levels + static_cast<std::size_t>(y) * static_cast<std::size_t>(f.width);
    auto dst = image_.begin() + y * kWidth;
    // After the first difference the remaining rows are only copied.
    if (!differs && !std::equal(row, row + w, dst)) differs = true;
    std::copy_n(row, w, dst);
  }
  lit_ = true;
  ++frames_;
  if (differs) changed();
}

void LcdPanel::blank() {
  // Left set, it would bring a picture back onto the blank panel at the next image().
  pending_ = nullptr;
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
  const Image& im = image();
  for (std::size_t i = 0; i < im.size(); ++i)
    out[i] = static_cast<std::uint8_t>(255 - kGreyStep * (im[i] & kBlack));
  return out;
}

}  // namespace sim::board
