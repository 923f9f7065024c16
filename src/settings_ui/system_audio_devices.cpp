/*
 * Gives the settings dialog's audio lists this machine's desktop audio layer. Each lambda calls
 * one desktop_audio function, in AudioDeviceSources' member order.
 */
#include "desktop_audio/desktop_audio.h"
#include "settings_ui/audio_lists.h"

namespace kestrune {

AudioDeviceSources systemAudioDeviceSources() {
  return AudioDeviceSources{
      [] { return audioInputs(); },
      [] { return desktopAudioOutputs(); },
      [] { return applicationAudioSources(); },
      [] { return desktopAudioAvailable(); },
      [] { return applicationAudioAvailable(); },
  };
}

}  // namespace kestrune
