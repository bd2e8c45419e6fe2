#include "sounds.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace assets {

namespace {
constexpr double kTwoPi = 2 * std::numbers::pi;

// Scales to a peak of `peak` of full scale and rounds.
std::vector<AudioFrame> normalise(const std::vector<std::array<double, 2>>& x, double peak) {
  double m = 1e-9;
  for (const auto& f : x) m = std::max({m, std::abs(f[0]), std::abs(f[1])});
  double g = peak * 32767 / m;
  std::vector<AudioFrame> out(x.size());
  for (std::size_t i = 0; i < x.size(); ++i)
    out[i] = {static_cast<std::int16_t>(std::lround(x[i][0] * g)), static_cast<std::int16_t>(std::lround(x[i][1] * g))};
  return out;
}
// The last 80 ms fade to silence, so a clip ends without a click.
void fade_out(std::vector<std::array<double, 2>>& x) {
  constexpr double kFade = 0.08;
  for (std::size_t i = 0; i < x.size(); ++i) {
    double left = static_cast<double>(x.size() - i) / kFrameRate;
    if (left < kFade)
      for (double& c : x[i]) c *= left / kFade;
  }
}
}  // namespace

std::vector<AudioFrame> start_chime(std::size_t frames) {
  struct Note {
    double at, hz, pan;  // pan: -1 left, 1 right
  };
  // A major arpeggio, A5 C#6 E6, then the octave held.
  constexpr Note kNotes[] = {{0.00, 880.0, -0.4}, {0.16, 1108.73, 0.0}, {0.32, 1318.51, 0.4}, {0.48, 1760.0, 0.0}};
  constexpr double kPartials[][3] = {{1, 1.0, 0.45}, {2, 0.30, 0.20}, {3, 0.10, 0.12}, {4.2, 0.05, 0.06}};  // ratio, level, decay s
  std::vector<std::array<double, 2>> x(frames, {0, 0});
  for (const Note& n : kNotes) {
    double hold = &n == &kNotes[3] ? 2.2 : 1.0;  // the last note rings longer
    for (std::size_t i = static_cast<std::size_t>(n.at * kFrameRate); i < frames; ++i) {
      double t = static_cast<double>(i) / kFrameRate - n.at;
      double attack = std::min(1.0, t / 0.004);
      double v = 0;
      for (const auto& p : kPartials) v += p[1] * std::exp(-t / (p[2] * hold)) * std::sin(kTwoPi * n.hz * p[0] * t);
      v *= attack;
      x[i][0] += v * (1 - 0.5 * n.pan);
      x[i][1] += v * (1 + 0.5 * n.pan);
    }
  }
  fade_out(x);
  return normalise(x, 0.6);
}

std::vector<AudioFrame> alarm_ring(std::size_t frames) {
  // Two bells of a wind-up alarm clock, a hammer between them striking each
  // in turn. Inharmonic partials of a small bell, each a decaying sine that
  // every strike kicks back to full.
  struct Bell {
    double hz, pan;
  };
  constexpr Bell kBells[2] = {{2310.0, -0.45}, {2620.0, 0.45}};
  constexpr double kRatios[] = {1.0, 2.32, 4.25, 6.63};
  constexpr double kLevels[] = {1.0, 0.55, 0.30, 0.12};
  constexpr double kDecays[] = {0.16, 0.09, 0.05, 0.03};  // s
  constexpr double kStrikeHz = 26;                         // hammer strikes per second, both bells
  constexpr double kBurst = 0.42, kPause = 0.20;          // ring, then silence of the hammer
  constexpr std::size_t kP = std::size(kRatios);

  std::array<std::array<double, kP>, 2> env{}, phase{};
  std::uint32_t noise = 12345;
  double click = 0;
  std::size_t strike_every = static_cast<std::size_t>(kFrameRate / kStrikeHz);
  std::vector<std::array<double, 2>> x(frames, {0, 0});
  for (std::size_t i = 0; i < frames; ++i) {
    double t = static_cast<double>(i) / kFrameRate;
    bool ringing = std::fmod(t, kBurst + kPause) < kBurst;
    if (ringing && i % strike_every == 0) {
      int b = static_cast<int>(i / strike_every) & 1;
      for (std::size_t p = 0; p < kP; ++p) env[b][p] = kLevels[p];
      click = 0.25;
    }
    double out[2] = {0, 0};
    for (int b = 0; b < 2; ++b) {
      double v = 0;
      for (std::size_t p = 0; p < kP; ++p) {
        phase[b][p] += kTwoPi * kBells[b].hz * kRatios[p] / kFrameRate;
        v += env[b][p] * std::sin(phase[b][p]);
        env[b][p] *= std::exp(-1 / (kDecays[p] * kFrameRate));
      }
      out[0] += v * (1 - 0.6 * kBells[b].pan);
      out[1] += v * (1 + 0.6 * kBells[b].pan);
    }
    // The hammer's tick: a short burst of noise.
    noise = noise * 1664525u + 1013904223u;
    double n = (static_cast<double>(noise >> 8) / 8388608.0 - 1) * click;
    click *= std::exp(-1 / (0.0015 * kFrameRate));
    x[i] = {out[0] + n, out[1] + n};
  }
  fade_out(x);
  return normalise(x, 0.7);
}

std::vector<std::uint8_t> to_raw(const std::vector<AudioFrame>& frames, std::size_t bytes) {
  std::vector<std::uint8_t> raw(bytes, 0);
  std::size_t n = std::min(frames.size(), bytes / kBytesPerFrame);
  for (std::size_t i = 0; i < n; ++i) {
    auto l = static_cast<std::uint16_t>(frames[i].left), r = static_cast<std::uint16_t>(frames[i].right);
    raw[4 * i] = static_cast<std::uint8_t>(l);
    raw[4 * i + 1] = static_cast<std::uint8_t>(l >> 8);
    raw[4 * i + 2] = static_cast<std::uint8_t>(r);
    raw[4 * i + 3] = static_cast<std::uint8_t>(r >> 8);
  }
  return raw;
}

}  // namespace assets
