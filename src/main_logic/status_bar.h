// What the main window's status bar, menu marks, tool toggles and "Read dial" button show,
// computed from a snapshot of the window's state so it can be checked without a window.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <wx/string.h>

#include "main_logic/dial_tuning.h"
#include "settings/app_settings.h"

namespace kestrune {

struct StatusSnapshot {
  bool receiverOpen = false;  // the receiver has an open sound-card stream or an active capture
  bool inputBehind = false;   // the receiver's polls take its input more slowly than it comes
  bool tciPending = false;    // a TCI capture waits for its connection
  bool blind = false;
  std::size_t channels = 0;
  int decoderLimit = 0;  // decoderLimit of the misc settings
  RadioLink link;        // the mode, the radio backend and the TCI capture and CAT request states
  std::string language = "system";
  std::int64_t dialHz = 0;
  bool catError = false;  // the last CAT request failed: the dial counts as unknown
  std::wstring n1mmStatus;
  std::wstring tciSpotError;
  std::wstring statusText;
  bool telnetListening = false;
  std::size_t telnetUsers = 0;
  bool scopeShown = false;  // the Band Scope window exists and is shown
  bool callsShown = false;  // the Callsigns window exists and is shown
  bool showBandmap = true;
  bool showSpectrogram = true;
  bool showTranscript = true;
  bool toolBarShown = true;
  bool alwaysOnTop = false;
  std::int64_t rfOrigin = 0;   // the frequency model's origin (SDR Console centre)
  std::int64_t tciDialHz = 0;  // that capture's dial frequency
  bool stopBitmapShown = false;
};

enum class StartStopBitmap { Keep, ShowStart, ShowStop };

struct StatusView {
  // Fields 0 to 3; field 4 holds the level meter.
  std::array<wxString, 4> fields;
  // Check marks of menu items (and the Menu Bar item), in the order they are set.
  std::vector<std::pair<int, bool>> menuChecks;
  bool transcriptItemEnabled = true;
  int languageItem = 0;  // the radio item to mark
  // Toggle states of the main tool bar's check tools.
  std::vector<std::pair<int, bool>> toolToggles;
  StartStopBitmap startStopBitmap = StartStopBitmap::Keep;
  wxString readDialLabel;
  bool readDialEnabled = true;
  bool tuneEnabled = true;
};

// The receiver counts as running while it is open or a TCI connection is pending.
bool receiverRunning(const StatusSnapshot& state);

StatusView statusView(const StatusSnapshot& state);

}  // namespace kestrune
