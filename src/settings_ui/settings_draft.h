// What the settings dialog's controls hold, as plain values: selections are entry positions
// (-1 = nothing selected), texts are exactly as typed, numbers are the spin boxes' values. The
// confirmation turns a draft into a settings record; the dialog fills one from its controls.
#pragma once

#include <optional>
#include <string>

#include <wx/string.h>

#include "settings/app_settings.h"

namespace kestrune {

// The CAT page.
struct CatDraft {
  int backendSelection = 0;  // position in the "Control backend" entries = RadioBackend value
  wxString host;
  int port = 0;
  int rigSelection = 0;  // "Rig 1", "Rig 2"
  int n1mmPort = 0;
  int n1mmRadioSelection = 0;  // "Radio 1", "Radio 2"
};

// The TCI spot endpoint composite of the Network page.
struct SpotEndpointDraft {
  wxString host;
  int port = 0;
};

// The Audio page, already mapped through the lists kept beside its choices.
struct AudioDraft {
  std::wstring inputName;                           // empty = default input
  std::optional<AudioSource> source;                // none: no "Capture from" row
  std::optional<std::wstring> playbackId;           // none: no "Playback device" row
  std::optional<std::wstring> playbackApplication;  // none: no "Playback application" row
  std::optional<int> sampleRate;                    // none: nothing selected in "Sample rate"
};

struct SettingsDraft {
  // Radio page
  int modeSelection = 0;  // position in the "Mode" entries (see modeValues)
  int pitch = 0;
  int filterBandwidth = 0;
  int sidebandSelection = 0;  // "Upper", "Lower"
  wxString centerText;
  wxString tciHost;
  int tciPort = 0;
  int tciReceiverSelection = 0;
  int tciAfRateSelection = 0;  // position in tciAfSampleRates
  int tciIqRateSelection = 0;  // position in tciIqSampleRates
  wxString dllPath;
  wxString repeaterHost;
  int repeaterPort = 0;
  int repeaterListener = 0;

  AudioDraft audio;
  CatDraft cat;

  // Misc page
  int decoderLimitSelection = 0;  // "Fixed", "Adaptive (CPU-based)"
  int maxDecoders = 0;
  bool cwOnly = false;
  int regionSelection = 0;  // "IARU Region 1".."IARU Region 3"
  bool disableAnimation = false;

  // Operator page
  wxString callsign;
  wxString name;
  wxString qth;
  wxString grid;

  // Network page
  bool telnet = false;
  wxString bindAddress;
  int telnetPort = 0;
  bool requirePassword = false;
  wxString password;
  bool commands = false;
  bool restrictUser = false;
  wxString commandUser;
  bool tciSpots = false;
  bool tciSpotUseReceiver = false;
  SpotEndpointDraft spotEndpoint;
  bool cqOnly = false;
  bool spectrum = false;
  wxString spectrumName;
  wxString destination;
  int destinationPort = 0;

  // Calls page
  int validationSelection = 0;
  wxString masterFile;
  int colorBySelection = 0;  // "Validation confidence", "Logger status"
  int holdSeconds = 0;
};

}  // namespace kestrune
