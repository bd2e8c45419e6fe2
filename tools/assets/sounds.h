#pragma once
// The two preloaded clips, and the raw format the firmware plays: 16-bit
// two's complement stereo, little-endian, left sample first, 31250 frames/s.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "soc/iis.h"

namespace assets {

using sim::soc::AudioFrame;

constexpr double kFrameRate = 31250;
constexpr std::size_t kBytesPerFrame = 4;
constexpr std::size_t kStartSoundBytes = 128000;  // 1.024 s
constexpr std::size_t kAlarmBytes = 512000;       // 4.096 s

// A rising three-note chime that dies away: "recording starts now".
std::vector<AudioFrame> start_chime(std::size_t frames);
// A twin-bell alarm clock: bursts of rapid hammer strikes with short pauses.
std::vector<AudioFrame> alarm_ring(std::size_t frames);

// Exactly `bytes` bytes: cut, or padded with silence.
std::vector<std::uint8_t> to_raw(const std::vector<AudioFrame>& frames, std::size_t bytes);

}  // namespace assets
