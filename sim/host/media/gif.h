#pragma once
// Animated GIFs of the panel through giflib: its 16 grey levels as the
// palette, each picture held as long as the panel showed it, looping. GIF
// counts time in hundredths of a second and browsers stretch a delay below
// two of them to ten, so a picture shown for less than 20 ms gives way to the
// one after it while the time line stays. Each picture stores only the
// rectangle that changed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "board/lcd_panel.h"
#include "core/time.h"

struct GifFileType;

namespace sim::host {

class GifWriter {
 public:
  using Image = board::LcdPanel::Image;
  static constexpr Time kTick = 10 * kMillisecond;  // GIF's unit of delay
  static constexpr int kMinTicks = 2;

  // A file to write; nullptr and `error` when it cannot be created.
  static std::unique_ptr<GifWriter> to_file(const std::string& path, std::string* error);
  // In memory: bytes() holds the file.
  static std::unique_ptr<GifWriter> to_memory();

  ~GifWriter();
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  // The panel shows `levels` from virtual time t on; t never goes back.
  void add(const Image& levels, Time t);
  // The last picture ends at t; the file is complete. False on a write error.
  bool finish(Time t);

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  std::size_t size() const { return size_; }        // bytes written so far
  std::uint64_t pictures() const { return pictures_; }  // pictures stored so far
  Time duration() const;                          // from the first picture to the last one stored
  const std::string& bytes() const { return memory_; }

 private:
  GifWriter(std::FILE* file);
  static int output(GifFileType* gif, const unsigned char* data, int n);
  void open();
  void emit(const Image& levels, long ticks);
  void fail(const char* what);
  long ticks(Time t) const { return static_cast<long>((t - start_ + kTick / 2) / kTick); }

  std::FILE* file_ = nullptr;  // nullptr: into memory_
  std::string memory_;
  GifFileType* gif_ = nullptr;
  std::string error_;
  int write_errno_ = 0;  // why the file took no more
  std::size_t size_ = 0;
  std::uint64_t pictures_ = 0;

  bool have_pending_ = false, finished_ = false;
  Image pending_{}, shown_{};
  Time start_ = 0, pending_at_ = 0;
  long emitted_ticks_ = 0;
};

}  // namespace sim::host
