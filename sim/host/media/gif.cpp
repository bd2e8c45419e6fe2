/*
 * Writes grey pictures with virtual times as one looping animated GIF, to a file or into a string,
 * through giflib. A GIF stores how long a picture is held ahead of its pixels, so add() keeps the
 * latest picture pending until the next one tells its end, and emit() then writes only the
 * rectangle that changed against shown_. finish() writes the last pending picture and closes the
 * file. The first error is kept, and emit() writes no further pictures after it.
 */
#include "host/media/gif.h"

#include <gif_lib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sim::host {

namespace {
constexpr int kW = board::LcdPanel::kWidth, kH = board::LcdPanel::kHeight;
constexpr int kLevels = board::LcdPanel::kLevels, kLevelBits = 4;
constexpr long kMaxDelay = 65535;  // ticks one picture can hold

struct Rect {
  int left = 0, top = 0, width = 0, height = 0;
};

// The smallest rectangle holding every pixel that differs.
Rect changed(const GifWriter::Image& a, const GifWriter::Image& b) {
  int x0 = kW, y0 = kH, x1 = -1, y1 = -1;
  for (int y = 0; y < kH; ++y) {
    const std::uint8_t* ra = a.data() + y * kW;
    const std::uint8_t* rb = b.data() + y * kW;
    // Equal rows are skipped whole; y1 is still -1 after the loop when no row differed.
    if (std::memcmp(ra, rb, kW) == 0) continue;
    y0 = std::min(y0, y);
    y1 = y;
    for (int x = 0; x < kW; ++x)
      if (ra[x] != rb[x]) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
      }
  }
  if (y1 < 0) return {0, 0, 1, 1};  // the same picture: one pixel carries the delay
  // The corners are inclusive, hence the + 1: columns 3 to 5 are 3 wide.
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}
}  // namespace

std::unique_ptr<GifWriter> GifWriter::to_file(const std::string& path, std::string* error) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    if (error) *error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  // The writer owns f from here on; when it fails to start, its destructor closes the file.
  std::unique_ptr<GifWriter> w(new GifWriter(f));
  if (!w->ok() && error) *error = path + ": " + w->error();
  return w->ok() ? std::move(w) : nullptr;
}

std::unique_ptr<GifWriter> GifWriter::to_memory() { return std::unique_ptr<GifWriter>(new GifWriter(nullptr)); }

GifWriter::GifWriter(std::FILE* file) : file_(file) { open(); }

GifWriter::~GifWriter() {
  // Without a finish() the pending picture is given the shortest hold, so the file still ends
  // complete.
  if (!finished_) finish(have_pending_ ? pending_at_ + kMinTicks * kTick : start_);
}

// giflib's write callback; UserData is the writer given to EGifOpen. A count other than n makes
// giflib fail, and the errno is put by for fail() to word.
int GifWriter::output(GifFileType* gif, const unsigned char* data, int n) {
  auto* self = static_cast<GifWriter*>(gif->UserData);
  auto len = static_cast<std::size_t>(n);
  if (self->file_) {
    if (std::fwrite(data, 1, len, self->file_) != len) {
      self->write_errno_ = errno;
      return 0;
    }
  } else {
    self->memory_.append(reinterpret_cast<const char*>(data), len);
  }
  self->size_ += len;
  return n;
}

void GifWriter::fail(const char* what) {
  // The first error stays, as later ones tend to be its consequences.
  if (!error_.empty()) return;
  // The file taking no more is told as the system tells it.
  if (write_errno_) error_ = std::strerror(write_errno_);
  else error_ = std::string(what) + ": " + (gif_ ? GifErrorString(gif_->Error) : "cannot start");
}

void GifWriter::open() {
  int err = 0;
  gif_ = EGifOpen(this, &GifWriter::output, &err);
  if (!gif_) {
    error_ = std::string("GIF: ") + GifErrorString(err);
    return;
  }
  // Before the screen descriptor, which writes the header: delays and looping are extensions of
  // GIF89a.
  EGifSetGifVersion(gif_, true);
  GifColorType grey[kLevels];
  for (int level = 0; level < kLevels; ++level) {
    auto v = static_cast<GifByteType>(255 - 17 * level);  // level 0 white, 15 black, as the eye sees them
    grey[level] = {v, v, v};
  }
  ColorMapObject* palette = GifMakeMapObject(kLevels, grey);
  if (EGifPutScreenDesc(gif_, kW, kH, kLevelBits, 0, palette) == GIF_ERROR) fail("screen");
  // giflib has made its own copy of the map.
  GifFreeMapObject(palette);
  // Loop for ever.
  GifByteType loop[] = {1, 0, 0};
  if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") == GIF_ERROR ||
      EGifPutExtensionBlock(gif_, sizeof loop, loop) == GIF_ERROR || EGifPutExtensionTrailer(gif_) == GIF_ERROR)
    fail("loop");
}

Time GifWriter::duration() const { return static_cast<Time>(emitted_ticks_) * kTick; }

void GifWriter::add(const Image& levels, Time t) {
  if (finished_ || !gif_) return;
  if (!have_pending_) {
    if (pictures_ == 0) start_ = t;
    pending_ = levels;
    pending_at_ = std::max(t, start_);
    have_pending_ = true;
    return;
  }
  t = std::max(t, pending_at_);
  // The difference of two tick counts, not the ticks of a difference: rounding does not add up
  // over many pictures.
  long held = ticks(t) - ticks(pending_at_);
  if (held >= kMinTicks) {
    emit(pending_, held);
    pending_at_ = t;
  }
  // pending_at_ stays, so the new picture also takes over the time of the one it replaces.
  pending_ = levels;  // a picture shown for less than kMinTicks gives way
}

void GifWriter::emit(const Image& levels, long ticks_held) {
  Rect r = pictures_ == 0 ? Rect{0, 0, kW, kH} : changed(shown_, levels);
  // A hold of 70000 ticks becomes one picture of 65535 and another of 4465.
  for (long left = ticks_held; left > 0 && ok();) {
    long now = std::min(left, kMaxDelay);
    left -= now;
    // The canvas is left as it is after a picture; writing only changed rectangles depends on
    // that.
    GraphicsControlBlock gcb{DISPOSE_DO_NOT, false, static_cast<int>(now), NO_TRANSPARENT_COLOR};
    GifByteType ext[4];
    std::size_t n = EGifGCBToExtension(&gcb, ext);
    if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext) == GIF_ERROR ||
        EGifPutImageDesc(gif_, r.left, r.top, r.width, r.height, false, nullptr) == GIF_ERROR) {
      fail("picture");
      return;
    }
    for (int y = r.top; y < r.top + r.height; ++y) {
      auto* row = const_cast<GifPixelType*>(levels.data() + y * kW + r.left);
      if (EGifPutLine(gif_, row, r.width) == GIF_ERROR) {
        fail("picture");
        return;
      }
    }
    ++pictures_;
    emitted_ticks_ += now;
    r = {r.left, r.top, 1, 1};  // a longer hold goes on with one unchanged pixel
  }
  shown_ = levels;
}

bool GifWriter::finish(Time t) {
  if (finished_) return ok();
  finished_ = true;
  if (gif_) {
    if (have_pending_) {
      t = std::max(t, pending_at_);
      // The last picture has no successor to end it, so it is held until t, but for kMinTicks at
      // least.
      emit(pending_, std::max<long>(kMinTicks, ticks(t) - ticks(pending_at_)));
      have_pending_ = false;
    }
    // The handle is gone after the close, so the error comes back through err and not through
    // gif_.
    int err = 0;
    if (EGifCloseFile(gif_, &err) == GIF_ERROR && ok())
      error_ = write_errno_ ? std::strerror(write_errno_) : std::string("close: ") + GifErrorString(err);
    gif_ = nullptr;
  }
  // fclose writes out what is still buffered, so a full disk may show only here.
  if (file_ && std::fclose(file_) != 0 && ok()) error_ = std::strerror(errno);
  file_ = nullptr;
  return ok();
}

}  // namespace sim::host
