// The Input Gain dialog: a slider that sets the receiver's digital gain live while it moves.
#pragma once

#include <functional>

#include <wx/string.h>
#include <wx/window.h>

#include "settings/settings_location.h"

namespace kestrune {

inline constexpr int lowestInputGainDb = -30;
inline constexpr int highestInputGainDb = 30;

struct InputGainRequest {
  wxWindow* parent = nullptr;      // the main window
  wxWindow* anchor = nullptr;      // the meter: the dialog opens just above its right end
  int gainDb = 0;                  // the gain in force when the dialog opens
  std::function<void(int)> apply;  // puts a gain in force at once (receiver and window member)
  SettingsFileObject& config;      // where a changed gain is stored
};

enum class InputGainSave { Unchanged, Saved, Failed };

struct InputGainOutcome {
  int gainDb = 0;  // the gain in force when the dialog closed
  InputGainSave save = InputGainSave::Unchanged;
  // On Failed, for the status bar: "Could not save input gain.", the file and the system's
  // reason, translated, on one line.
  wxString saveFailure;
};

// Runs the modal dialog; a changed gain is written and saved when it closes. On Failed the
// caller shows saveFailure; the gain stays in force either way.
InputGainOutcome showInputGainDialog(const InputGainRequest& request);

}  // namespace kestrune
