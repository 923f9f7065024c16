// The modal settings dialog: shows a copy of the settings on seven pages, checks what the user
// confirms and hands the new record to the caller. It never stores a setting itself.
#pragma once

#include <functional>
#include <string>

#include <wx/string.h>

#include "settings/app_settings.h"
#include "settings_ui/audio_lists.h"
#include "settings_ui/scp_download.h"

class wxTopLevelWindow;
class wxWindow;

namespace kestrune {

// Called with the checked record on OK; may throw, and then the dialog shows the message and
// stays open with the user's entries.
using ApplySettings = std::function<void(AppSettings)>;
// Called after the Super Check Partial list was replaced.
using CallListsChanged = std::function<void()>;
// Called with the CAT settings under test before a CAT test.
using ReleaseRadio = std::function<void(const RadioSettings&)>;

// What the dialog's three network buttons do. Each runs on the GUI thread, owns its message
// boxes (parented to `dialog`) and returns when its work is over.
struct SettingsActions {
  // The CAT page's "Test", given the CAT settings as shown; `focusHost` moves the keyboard focus
  // to the "Host" box.
  std::function<void(wxWindow& dialog, const RadioSettings& radio,
                     const std::function<void()>& focusHost, const ReleaseRadio& releaseRadio)>
      catTest;
  // The Network page's "Test connection", given the endpoint to try.
  std::function<void(wxWindow& dialog, const TciEndpoint& endpoint)> spotTest;
  // The Calls page's "Update"; `showScpStatus` refreshes the status line after a new list.
  std::function<void(wxWindow& dialog, const wxString& scpPath,
                     const CallListsChanged& callListsChanged,
                     const std::function<void()>& showScpStatus)>
      scpUpdate;
};

// The connection tests and the Super Check Partial download; only tests name another list server.
SettingsActions connectionActions(const ScpEndpoint& scpEndpoint = {});

// Everything the dialog asks of the machine besides the caller.
struct SettingsServices {
  AudioDeviceSources audio;
  // Full path of SDRRepeater.dll as the automatic search finds it, empty when none is found.
  std::function<std::wstring()> detectRepeater;
  SettingsActions actions;
};

// This machine's devices, the SDR Console search and connectionActions().
SettingsServices systemSettingsServices();

// Shows the dialog over `parent` until it is cancelled or `apply` returned normally.
void showAppSettings(wxTopLevelWindow& parent, const AppSettings& current, const wxString& scpPath,
                     const ApplySettings& apply, const CallListsChanged& callListsChanged,
                     const ReleaseRadio& releaseRadio);

// The same with the machine's services given.
void showAppSettings(wxTopLevelWindow& parent, const AppSettings& current, const wxString& scpPath,
                     const ApplySettings& apply, const CallListsChanged& callListsChanged,
                     const ReleaseRadio& releaseRadio, const SettingsServices& services);

}  // namespace kestrune
