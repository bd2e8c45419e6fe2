#pragma once
// The picture shown when the countdown ends: an hourglass whose sand has all
// run down, on a rayed background, drawn procedurally with shading.
#include "bmp.h"

namespace assets {

Picture hourglass();

}  // namespace assets
