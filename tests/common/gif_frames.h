/*
 * Each stored image yields one entry holding the whole panel as it then looks, plus its delay and
 * rectangle. Problems are reported as gtest expectations, so decoding goes on after a mismatch;
 * only a failed open returns early, with an empty vector.
 */
#pragma once
// Decodes an animated GIF of the panel with giflib, laying each stored
// rectangle over the pictures before it, as a browser shows it.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/lcd_panel.h"

namespace gif_frames {

struct Shown {
  sim::board::LcdPanel::Image picture;  // the whole panel after this picture
  int delay;                            // hundredths of a second
  GifImageDesc desc;
};

inline std::vector<Shown> decode(const std::string& bytes) {
  constexpr int kW = sim::board::LcdPanel::kWidth, kH = sim::board::LcdPanel::kHeight;
  struct Reader {
    const std::string* s;
    std::size_t at = 0;
  } reader{&bytes};
  // The copy is clamped to the bytes left, so a truncated string gives giflib a short count, which
  // it takes as a read failure.
  auto read = [](GifFileType* g, GifByteType* out, int n) -> int {
    auto* r = static_cast<Reader*>(g->UserData);
    std::size_t k = std::min(static_cast<std::size_t>(n), r->s->size() - r->at);
    std::memcpy(out, r->s->data() + r->at, k);
    r->at += k;
    return static_cast<int>(k);
  };
  int err = 0;
  GifFileType* gif = DGifOpen(&reader, read, &err);
  EXPECT_NE(gif, nullptr) << GifErrorString(err);
  if (!gif) return {};
  EXPECT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
  EXPECT_EQ(gif->SWidth, kW);
  EXPECT_EQ(gif->SHeight, kH);
  std::vector<Shown> out;
  sim::board::LcdPanel::Image canvas{};
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& im = gif->SavedImages[i];
    const GifImageDesc& d = im.ImageDesc;
    // Palette indices are copied as they are, without colour map or transparency: with Left 10 and
    // Top 2, the first lands at 2 * kW + 10.
    for (int y = 0; y < d.Height; ++y)
      for (int x = 0; x < d.Width; ++x)
        canvas[static_cast<std::size_t>((d.Top + y) * kW + d.Left + x)] = im.RasterBits[y * d.Width + x];
    // An image without a graphics control extension fails here, and its delay stays 0.
    GraphicsControlBlock gcb{};
    EXPECT_EQ(DGifSavedExtensionToGCB(gif, i, &gcb), GIF_OK);
    out.push_back({canvas, gcb.DelayTime, d});
  }
  DGifCloseFile(gif, &err);
  return out;
}

inline int total_delay(const std::vector<Shown>& shown) {
  int total = 0;
  for (const Shown& s : shown) total += s.delay;
  return total;
}

}  // namespace gif_frames
