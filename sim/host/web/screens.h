#pragma once
// Which of the watch's screens the panel shows, read off its picture by the
// texts and marks each screen draws at fixed places, so that the page can
// say what the screen's zones, keys and push buttons do. Only the picture
// is looked at, never the firmware's memory.
#include <cstdint>
#include <span>
#include <string>

#include "host/screen/text.h"

namespace sim::host::web {

// One of: "calibration" (the message before the squares),
// "calibration-touch" (a square to touch), "main", "settings",
// "settings-time" (a time being typed), "settings-set" ("ACT": the time typed
// is set, for two seconds in which touches are lost), "stopwatch" (at zero),
// "stopwatch-running", "stopwatch-paused", "recorder", "recorder-choice"
// (a full slot's button pressed: play or delete), "recorder-busy" (an empty
// slot's button pressed: the start sound, then the recording),
// "countdown-legend", "countdown-entry", "countdown" (counting down),
// "picture" (mostly ink, none of these: the countdown's alarm), "blank";
// "" when it is none of them. `font` is the firmware's 8 x 16 font; without
// it only "picture" and "blank" are told.
std::string screen_of(const LevelImage& panel, std::span<const std::uint8_t> font);

}  // namespace sim::host::web
