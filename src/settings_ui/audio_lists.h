// The lists of the Audio page: where sound can be captured from, the sound-card inputs, the
// playback devices and the applications, each with the saved choice kept selectable even when
// it cannot be offered any more. Pure over the injected list sources.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <wx/string.h>

#include "receiver/audio_inputs.h"
#include "receiver_records/playback_device.h"
#include "settings/app_settings.h"

namespace kestrune {

// Where the Audio page learns what this machine offers. Each list source may throw.
struct AudioDeviceSources {
  std::function<std::vector<AudioInput>()> inputs;
  std::function<std::vector<PlaybackDevice>()> playbackDevices;
  std::function<std::vector<PlaybackDevice>()> applications;
  std::function<bool()> desktopAvailable;
  std::function<bool()> applicationAvailable;
};

// The sound cards and the sound server of this machine.
AudioDeviceSources systemAudioDeviceSources();

// The "Capture from" entries (untranslated) with the source each stands for.
struct SourceList {
  std::vector<wxString> entries;
  std::vector<AudioSource> values;
  int selection = 0;
};

// A device or application list: the entry texts (untranslated; device names as reported), the
// value beside each entry (empty for the first), the selected entry and the text of a failed
// listing (exceptionMessage's, so already translated).
struct DeviceList {
  std::vector<wxString> entries;
  std::vector<std::wstring> values;
  int selection = 0;
  std::optional<wxString> error;

  // The value of `selected`, or the empty value when nothing valid is selected.
  std::wstring valueAt(int selected) const;
};

SourceList captureSources(bool desktopAvailable, bool applicationAvailable, AudioSource saved);

// "Default recording device", then each input once; the value of an input is its name.
DeviceList inputList(const std::function<std::vector<AudioInput>()>& inputs,
                     const std::wstring& savedName);

// "Default playback device", then each device by its display name.
DeviceList playbackList(const std::function<std::vector<PlaybackDevice>()>& devices,
                        const std::wstring& savedId);

// "Select a running application", then each application by its name, or by its identifier when
// another application has the same name.
DeviceList applicationList(const std::function<std::vector<PlaybackDevice>()>& applications,
                           const std::wstring& savedId);

}  // namespace kestrune
