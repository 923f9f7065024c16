// The sound-card inputs a receiver can record from.
#pragma once

#include <string>
#include <vector>

#include "platform/sound_cards.h"

namespace kestrune {

struct AudioInput {
  int index = 0;           // device index of the audio system
  std::string deviceName;  // UTF-8: host API name, ": ", device name
  int maxInputChannels = 0;

  bool operator==(const AudioInput&) const = default;
};

// The devices with at least one input channel, in the audio system's order. Throws
// std::runtime_error with the audio system's text when it cannot be initialised or the devices
// cannot be counted.
std::vector<AudioInput> audioInputs(SoundCards& soundCards);

// The same for the PortAudio devices of this machine.
std::vector<AudioInput> audioInputs();

}  // namespace kestrune
