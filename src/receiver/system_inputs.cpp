// The receiver as the program builds it: sound cards through PortAudio, and what the desktop or
// one application plays captured from the sound server.
#include "desktop_audio/desktop_audio.h"
#include "platform/portaudio_sound_cards.h"
#include "receiver/receiver.h"

Receiver::Receiver()
    : Receiver(ReceiverInputs{.soundCards = &portAudioSoundCards(),
                              .openDesktopAudio = openDesktopAudio,
                              .openApplicationAudio = openApplicationAudio}) {}
