#pragma once
// The panel against a reference picture, pixel by pixel; on a mismatch the
// actual picture and a diff go next to the reference.
#include <string>

#include "host/media/png.h"

namespace sim::host {

struct ScreenMatch {
  bool ok = false;
  long differing = -1;  // pixels whose grey differs; -1 when the sizes differ or the reference is unreadable
  std::string message;  // why not, for the script's log
};

// `allowed`: how many pixels may differ. On a mismatch writes
// REF.actual.png and REF.diff.png (differing pixels black, the rest a pale
// copy of the actual picture), when REF is a regular file or not there yet.
ScreenMatch match_screen(const GreyPicture& actual, const std::string& reference, long allowed);

// "N" pixels or "P%" of the panel; throws std::invalid_argument.
long pixel_tolerance(const std::string& text, long pixels);

}  // namespace sim::host
