// Which rows of the settings dialog apply to the chosen receiver mode, audio source and CAT
// backend, which network options are usable, and the choice lists that follow a choice. Pure
// functions of plain values; the dialog applies them to its controls.
#pragma once

#include <optional>
#include <vector>

#include "settings/app_settings.h"

namespace kestrune {

// Rows of the Radio page shown for a mode.
struct RadioRows {
  bool audioFilter = false;    // "CW pitch (Hz)", "Filter bandwidth (Hz, 0 = full)", "CW sideband"
  bool center = false;         // "I/Q center frequency (Hz)" and its note
  bool tciConnection = false;  // "TCI host", "TCI port", "TCI receiver"
  bool tciAudioRate = false;   // "TCI sample rate" over the TCI audio rates
  bool tciIqRate = false;      // "TCI sample rate" over the TCI I/Q rates
  bool sdrConsole = false;     // "SDRRepeater.dll", the Data Repeater rows and their note

  bool operator==(const RadioRows&) const = default;
};

// Rows of the Audio page shown for a mode and source.
struct AudioRows {
  bool sampleRate = false;
  bool captureFrom = false;
  bool inputDevice = false;          // with the recording-device note
  bool playbackDevice = false;       // with the playback-device note
  bool playbackApplication = false;  // with the application note
  bool audioNote = false;            // the mono/stereo note

  bool operator==(const AudioRows&) const = default;
};

// Rows and controls of the CAT page shown for a mode and backend.
struct CatRows {
  bool backend = false;
  bool hostAndPort = false;
  bool omniRig = false;
  bool n1mm = false;  // "N1MM UDP listen port", "N1MM radio" and the N1MM note
  bool testShown = false;
  bool testEnabled = false;
  bool sdrConsoleNote = false;
  bool tciNote = false;

  bool operator==(const CatRows&) const = default;
};

// The check boxes of the Network page that other controls depend on.
struct NetworkSwitches {
  bool telnet = false;
  bool requirePassword = false;
  bool commands = false;
  bool restrictUser = false;
  bool spectrum = false;
  bool tciSpots = false;
  bool tciSpotUseReceiver = false;
};

// Which Network page controls are enabled; the rest are always enabled.
struct NetworkEnables {
  bool listenAddress = false;  // also "Telnet port" and "Require a password"
  bool password = false;
  bool cqOnly = false;
  bool spotEndpoint = false;  // the endpoint's host and port boxes
  bool commands = false;
  bool restrictUser = false;
  bool commandUser = false;
  bool spectrumRows = false;  // "Source name", "Destination address (IPv4)", "Destination port"

  bool operator==(const NetworkEnables&) const = default;
};

RadioRows radioRowsFor(ReceiverMode mode);
AudioRows audioRowsFor(ReceiverMode mode, AudioSource source);
CatRows catRowsFor(ReceiverMode mode, RadioBackend backend);
NetworkEnables networkEnablesFor(const NetworkSwitches& switches);

// The CAT port after the backend changed to `backend`: the rigctld and FLrig default ports are
// swapped for each other; any other port or backend keeps `port`.
int portAfterBackendChange(RadioBackend backend, int port);

// The entries of the audio "Sample rate" choice and the one to select.
struct SampleRateList {
  std::vector<int> rates;
  int selection = -1;

  bool operator==(const SampleRateList&) const = default;
};

// The "Sample rate" list for `mode`: none outside the sound-card modes (the choice keeps what it
// holds); else every sound-card rate, selecting `selectedRate` (the rate selected now, none when
// nothing is) or else `storedRate`, or 48000 when that is not a sound-card rate.
std::optional<SampleRateList> audioSampleRateList(ReceiverMode mode,
                                                  std::optional<int> selectedRate, int storedRate);

// The position of `rate` in a four-entry TCI rate table; the first entry when it is not listed.
int tciRateSelection(const std::array<int, 4>& rates, int rate);

}  // namespace kestrune
