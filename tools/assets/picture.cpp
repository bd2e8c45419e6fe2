/*
 * Draws the hourglass wallpaper by computing each pixel's brightness from its coordinates alone,
 * with no drawing buffer or random source. pixel layers the scene: a plate wins outright,
 * otherwise the background is computed, then tinted or replaced inside the glass, and finally
 * covered by a post. The shape functions share the constants below, measured in output pixels with
 * y growing downward, and plate and post report through a flag whether they cover the point.
 */
#include "picture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace assets {

namespace {
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kCx = 160, kNeckY = 120;
constexpr float kTopPlate0 = 16, kTopPlate1 = 32, kBottomPlate0 = 208, kBottomPlate1 = 224;
constexpr float kPlateHalf = 74, kPlateRound = 5;
constexpr float kPostOffset = 62, kPostRadius = 5;
// 88 rows, the same as from the neck down to the bottom plate, so one outline formula serves both
// bulbs.
constexpr float kBulbHeight = kNeckY - kTopPlate1;  // neck to plate
constexpr float kNeck = 3.5f, kBulb = 47;
constexpr float kSandTop = 172, kPileHeight = 18, kPileWidth = 20;
constexpr float kFloorY = 216;

// The edges may be given in reverse for a falling ramp: with 220 and 60 the result is 1 up to 60
// and 0 from 220 on. They must differ, as their distance is the divisor.
float smoothstep(float e0, float e1, float x) {
  float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// Deterministic grain in [-1, 1].
float grain(int x, int y) {
  // Unsigned arithmetic lets the products wrap around without overflow trouble.
  std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return static_cast<float>((h ^ (h >> 16)) & 0xffff) / 32767.5f - 1.0f;
}

// Half-width of the glass at height y: a funnel into the neck, round bulbs.
float glass_half_width(float y) {
  float t = std::min(std::abs(y - kNeckY) / kBulbHeight, 1.0f);
  // The two curves meet at 1 when t is 0.7, where the glass is 47 wide on each side. Toward the
  // plate the factor falls to 0.82, a half-width of about 39.
  float f = t < 0.7f ? std::sin(t / 0.7f * kPi / 2) : 1 - 0.18f * std::pow((t - 0.7f) / 0.3f, 2.0f);
  return kNeck + (kBulb - kNeck) * f;
}

float background(float x, float y) {
  float dx = x - kCx, dy = y - 110;
  float r = std::sqrt(dx * dx + dy * dy);
  float v = 0.62f - 0.0016f * r;
  // The sine is positive in 14 sectors around the centre, which gives 14 bright rays that fade out
  // with distance.
  float rays = std::sin(std::atan2(dy, dx) * 14) > 0 ? 0.07f : 0.0f;
  v += rays * smoothstep(220, 60, r);
  if (y >= kFloorY) {  // table top, lighter toward the viewer
    v = 0.30f + 0.012f * (y - kFloorY) - 0.0008f * std::abs(dx);
    // The hourglass's shadow, cast to the right.
    float sx = (x - (kCx + 24)) / 96, sy = (y - 227) / 9;
    v *= 1 - 0.55f * smoothstep(1.0f, 0.55f, std::sqrt(sx * sx + sy * sy));
  }
  return v;
}

// The returned brightness counts only when hit is true.
float plate(float x, float y, float y0, float y1, bool& hit) {
  float ax = std::abs(x - kCx);
  hit = y >= y0 && y < y1 && ax < kPlateHalf;
  if (!hit) return 0;
  // Rounded ends.
  float ex = ax - (kPlateHalf - kPlateRound);
  float ey = std::min(y - y0, y1 - 1 - y);
  // In the top row, 0.5 below the edge, a point 71.5 from the centre is 5.15 from the corner's
  // centre and is cut; one at 70.5 is 4.74 away and stays.
  if (ex > 0 && ey < kPlateRound && std::hypot(ex, kPlateRound - ey) > kPlateRound) return hit = false, 0;
  float s = (y - y0) / (y1 - y0);
  float v = 0.78f - 0.42f * s;                                        // lit from above
  v += 0.05f * std::sin(x * 0.21f + 2.5f * std::sin(y * 0.45f + x * 0.03f));  // wood grain
  v -= 0.12f * smoothstep(kPlateHalf - 14, kPlateHalf, ax) * (x > kCx ? 1.0f : 0.4f);
  if (s < 0.12f || s > 0.9f || ax > kPlateHalf - 1.2f) v *= 0.55f;    // edges
  return v;
}

float post(float x, float y, bool& hit) {
  for (float side : {-1.0f, 1.0f}) {
    float u = (x - (kCx + side * kPostOffset)) / kPostRadius;
    if (std::abs(u) < 1 && y >= kTopPlate1 && y < kBottomPlate0) {
      hit = true;
      // Treats the post as a round column: u and nz form the surface normal, and the light comes
      // from the left. The test on u above keeps the root real.
      float nz = std::sqrt(1 - u * u);
      float diffuse = std::max(0.0f, -0.55f * u + 0.83f * nz);
      float spec = std::pow(std::max(0.0f, -0.35f * u + 0.94f * nz), 30.0f);
      float ring = std::fmod(y - kTopPlate1, 43) < 2 ? 0.75f : 1.0f;  // turned rings
      return (0.18f + 0.55f * diffuse + 0.35f * spec) * ring;
    }
  }
  hit = false;
  return 0;
}

// Sand surface: a level in the bottom bulb with a pile under the neck.
float sand_surface(float x) {
  float d = (x - kCx) / kPileWidth;
  // Smaller y is higher: the pile peaks at 172 - 18 = 154 under the neck and has dropped to about
  // 165 at 20 pixels to the side.
  return kSandTop - kPileHeight * std::exp(-d * d);
}

float pixel(int ix, int iy) {
  float x = static_cast<float>(ix) + 0.5f, y = static_cast<float>(iy) + 0.5f;
  bool hit = false;
  if (float v = plate(x, y, kTopPlate0, kTopPlate1, hit); hit) return v;
  if (float v = plate(x, y, kBottomPlate0, kBottomPlate1, hit); hit) return v;
  float v = background(x, y);
  if (y >= kTopPlate1 && y < kBottomPlate0) {
    float w = glass_half_width(y), u = (x - kCx) / w;
    if (std::abs(u) < 1) {
      float streak = std::exp(-std::pow((u + 0.55f) / 0.11f, 2.0f)) * 0.38f +
                     std::exp(-std::pow((u - 0.72f) / 0.07f, 2.0f)) * 0.14f;
      // The falling stream is two pixels wide and broken into short dashes; it ends where it meets
      // the pile.
      bool falling = std::abs(x - kCx) < 1.0f && y > kNeckY + 3 && y < sand_surface(x) &&
                     std::fmod(y - kNeckY, 9.0f) < 2.5f && y < kNeckY + 40;
      if (y >= sand_surface(x) || falling) {
        // Taken from the surface one pixel to each side, this darkens the right flank of the pile
        // and lightens the left, in keeping with the posts' light.
        float slope = (sand_surface(x + 1) - sand_surface(x - 1)) / 2;  // > 0 right of the pile
        float s = 0.66f - 0.28f * u * u - 0.9f * slope;
        s -= 0.12f * smoothstep(kSandTop - 2, kBottomPlate0, y);
        s += 0.06f * grain(ix, iy) + (y < sand_surface(x) + 1.5f ? 0.08f : 0.0f);
        v = s + 0.5f * streak;
      } else {
        v = v * 0.82f + 0.14f - 0.18f * std::pow(std::abs(u), 6.0f) + streak;
      }
      // Dividing by w keeps the outline about 1.6 pixels wide at neck and bulb alike. It comes
      // after the sand so that it stays visible over it.
      if (std::abs(u) > 1 - 1.6f / w) v = 0.12f;  // the glass outline
    }
  }
  // The posts stand clear of the widest part of the glass, so drawing them last covers only
  // background.
  if (float p = post(x, y, hit); hit) v = p;
  return v;
}
}  // namespace

Picture hourglass() {
  Picture p;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) p.at(x, y) = pixel(x, y);
  return p;
}

}  // namespace assets
