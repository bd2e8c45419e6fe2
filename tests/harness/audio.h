#pragma once
// Sound for firmware tests: the preloaded clips in SDRAM, what the speaker
// plays (frames with their virtual times, or a WAV file), and what the
// microphone hears.
#include <memory>
#include <string>
#include <vector>

#include "board/description.h"
#include "harness.h"
#include "host/media/wav.h"
#include "soc/iis.h"

namespace harness {

using sim::soc::AudioFrame;

// Where the loader puts the generated assets, and the sizes of the clips.
constexpr std::uint32_t kWallpaperAddr = sim::kS3cev40.asset("tiempo.bmp").address;
constexpr std::uint32_t kAlarmAddr = sim::kS3cev40.asset("cuentaAtras.raw").address, kAlarmBytes = 512000;
constexpr std::uint32_t kStartSoundAddr = sim::kS3cev40.asset("audioEmpezar.raw").address, kStartSoundBytes = 128000;
constexpr std::uint32_t kRecBufferMin = 0x0c500000, kRecSizeMin = 320000;
constexpr std::uint32_t kRecBufferMax = 0x0c650000, kRecSizeMax = 960000;
constexpr double kFrameRate = 31250;
constexpr Time kFramePeriod = 32 * sim::kMicrosecond;

// Places tiempo.bmp, cuentaAtras.raw and audioEmpezar.raw of the build.
void preload_assets(Harness& h);

// `bytes` of 16-bit stereo in SDRAM as frames, and frames written there.
std::vector<AudioFrame> sdram_frames(Harness& h, std::uint32_t addr, std::uint32_t bytes);
void put_frames(Harness& h, std::uint32_t addr, const std::vector<AudioFrame>& frames);

// The speaker from construction on.
class SpeakerCapture {
 public:
  explicit SpeakerCapture(Harness& h);
  ~SpeakerCapture();
  const std::vector<AudioFrame>& frames() const;
  const std::vector<Time>& times() const;
  void clear();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The speaker into a WAV file from construction to close() (or destruction).
class SpeakerWav {
 public:
  SpeakerWav(Harness& h, const std::string& path);
  ~SpeakerWav();
  void close();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The microphone plays `frames` once, from the first frame the ADC takes.
void set_microphone(Harness& h, std::vector<AudioFrame> frames);

// Root mean square of the left channel.
double rms(const std::vector<AudioFrame>& frames);

}  // namespace harness
