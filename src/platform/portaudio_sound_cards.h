// Sound-card inputs through PortAudio (version 19), initialised once per process on first use and
// terminated at exit.
#pragma once

#include "platform/sound_cards.h"

namespace kestrune {

// The process's PortAudio devices; the object holds no state of its own.
SoundCards& portAudioSoundCards();

}  // namespace kestrune
