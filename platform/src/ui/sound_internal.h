// The sound player behind sndPlaySoundA.
#pragma once

#include "plat/win_types.h"

#include <string>

namespace plat::ui {

// Plays the wave file name (a host path, or a name looked for in the current folder and then
// the program's); a file that is missing or not a wave plays the default sound unless flags
// hold SND_NODEFAULT. SND_ASYNC returns once the sound is handed to the device.
BOOL PlaySoundFile(const std::string& name, UINT flags);

} // namespace plat::ui
