/*
 * Wires the receiver to PortAudio's sound cards and the sound server's captures; a
 * default-constructed Receiver takes exactly these inputs.
 */
#include "system_inputs/system_inputs.h"

#include "desktop_audio/desktop_audio.h"
#include "platform/portaudio_sound_cards.h"

namespace kestrune {

ReceiverInputs systemReceiverInputs() {
  return ReceiverInputs{.soundCards = &portAudioSoundCards(),
                        .openDesktopAudio = openDesktopAudio,
                        .openApplicationAudio = openApplicationAudio};
}

Receiver::Receiver() : Receiver(systemReceiverInputs()) {}

}  // namespace kestrune
