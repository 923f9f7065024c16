// One entry of the settings dialog's playback lists: a playback device, or an application that
// plays sound.
#pragma once

#include <string>

namespace kestrune {

struct PlaybackDevice {
  // The sink name of a playback device, or the full path of an application's executable.
  std::wstring endpoint;
  // The device's description ("Playback device" when it has none), or the executable's file name.
  std::wstring displayName;

  bool operator==(const PlaybackDevice&) const = default;
};

}  // namespace kestrune
