/*
 * Lists the sound-card devices that can record, skipping any index whose details cannot be read or
 * that has no input channels. The index kept is the audio system's own, so the list may have gaps
 * in it.
 */
#include "receiver/audio_inputs.h"

#include "platform/portaudio_sound_cards.h"

namespace kestrune {

std::vector<AudioInput> audioInputs(SoundCards& soundCards) {
  const int count = soundCards.deviceCount();
  std::vector<AudioInput> inputs;
  for (int index = 0; index < count; ++index) {
    const std::optional<SoundCardDevice> device = soundCards.device(index);
    if (!device || device->maxInputChannels <= 0) continue;
    inputs.push_back({index, device->hostApiName + ": " + device->name, device->maxInputChannels});
  }
  return inputs;
}

std::vector<AudioInput> audioInputs() { return audioInputs(portAudioSoundCards()); }

}  // namespace kestrune
