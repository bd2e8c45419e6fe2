#include "host/screen/compare.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "core/duration.h"
#include "core/output_file.h"

namespace sim::host {

namespace {
std::string sibling(const std::string& reference, const char* suffix) {
  std::string stem = reference;
  if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".png") == 0) stem.resize(stem.size() - 4);
  return stem + suffix;
}
constexpr std::uint8_t kPale = 192;  // the diff's copy of the picture, lightened to this and above
}  // namespace

long pixel_tolerance(const std::string& text, long pixels) {
  bool percent = !text.empty() && text.back() == '%';
  std::string number = percent ? text.substr(0, text.size() - 1) : text;
  // Plain decimals only: no sign, exponent or NaN; more pixels than the panel has allows them all.
  std::optional<double> v = parse_decimal(number);
  if (!v || (percent && *v > 100) || (!percent && *v != std::floor(*v)))
    throw std::invalid_argument("tolerance: a number of pixels or a percentage, not \"" + text + "\"");
  double n = percent ? *v / 100 * static_cast<double>(pixels) : *v;
  return n >= static_cast<double>(pixels) ? pixels : static_cast<long>(n);
}

ScreenMatch match_screen(const GreyPicture& actual, const std::string& reference, long allowed) {
  ScreenMatch m;
  // Only a file (or a reference still to be made) has pictures put beside
  // it: nothing is created among a device's neighbours.
  bool beside_files = regular_or_absent(reference);
  GreyPicture ref;
  std::string error;
  if (!read_png(reference, ref, &error)) {
    m.message = error;
  } else if (ref.width != actual.width || ref.height != actual.height) {
    m.message = reference + " is " + std::to_string(ref.width) + " x " + std::to_string(ref.height) +
                ", the panel " + std::to_string(actual.width) + " x " + std::to_string(actual.height);
  } else {
    GreyPicture diff{actual.width, actual.height, std::vector<std::uint8_t>(actual.grey.size())};
    m.differing = 0;
    for (std::size_t i = 0; i < actual.grey.size(); ++i) {
      bool same = actual.grey[i] == ref.grey[i];
      if (!same) ++m.differing;
      diff.grey[i] = same ? static_cast<std::uint8_t>(kPale + actual.grey[i] * (255 - kPale) / 255) : 0;
    }
    m.ok = m.differing <= allowed;
    if (m.ok) return m;
    m.message = std::to_string(m.differing) + " pixels differ from " + reference + " (" + std::to_string(allowed) +
                " allowed)";
    if (beside_files) write_png(sibling(reference, ".diff.png"), diff);
  }
  std::string actual_path = sibling(reference, ".actual.png");
  if (!beside_files) m.message += "; no pictures are written beside " + reference + ", which is not a regular file";
  else if (write_png(actual_path, actual, &error)) m.message += "; the panel is in " + actual_path;
  return m;
}

}  // namespace sim::host
