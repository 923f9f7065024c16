// Turning a draft of the settings dialog into a new settings record, with the dialog's checks in
// the order in which a user meets them. Pure functions of plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include <wx/string.h>

#include "settings/app_settings.h"
#include "settings_ui/settings_draft.h"
#include "settings_ui/settings_page_index.h"

namespace kestrune {

// Which control gets the keyboard focus besides the page being shown.
enum class FaultFocus {
  None,
  SpotHost,  // the host box of the TCI spot endpoint
};

// The first failed check: the page to show and the catalogue key of its message.
struct SettingsFault {
  SettingsPage page = SettingsPage::Radio;
  const char* message = "";
  FaultFocus focus = FaultFocus::None;
};

// The CAT settings as the CAT page shows them, hidden rows included; nothing is checked.
RadioSettings readRadioSettings(const CatDraft& cat);

// The TCI spot endpoint as its two boxes show it.
TciEndpoint readSpotEndpoint(const SpotEndpointDraft& endpoint);

// The TCI endpoint of the Radio page's "TCI host" and "TCI port" rows.
TciEndpoint readReceiverEndpoint(const SettingsDraft& draft);

// `text` without white space at either end.
wxString trimmedText(wxString text);

// The I/Q centre frequency of a trimmed text: 0 for an empty text, the value of a whole base-10
// number (optional sign, ASCII digits) from 1 to 100 GHz, and none for anything else.
std::optional<RadioHz> centerFrequencyFromText(const wxString& trimmed);

// `current` with every field that the dialog shows replaced by the draft's value, or the first
// failed check.
std::variant<AppSettings, SettingsFault> confirmSettings(const AppSettings& current,
                                                         const SettingsDraft& draft);

}  // namespace kestrune
