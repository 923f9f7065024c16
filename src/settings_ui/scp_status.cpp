/*
 * Turns the local list's presence and modification time into the status line. The result is "Not
 * downloaded", "Updated: " with the local time as YYYY-MM-DD HH:MM, or "Updated: unknown" when no
 * valid time is known.
 */
#include "settings_ui/scp_status.h"

#include <wx/filename.h>
#include <wx/translation.h>

namespace kestrune {

wxString scpStatusText(const ScpFileState& state) {
  if (!state.exists) return _("Not downloaded");
  const wxString when = state.modified && state.modified->IsValid()
                            ? state.modified->Format("%Y-%m-%d %H:%M", wxDateTime::Local)
                            : _("unknown");
  return wxString::Format(_("Updated: %s"), when);
}

ScpFileState scpFileState(const wxString& path) {
  ScpFileState state;
  const wxFileName file(path);
  state.exists = file.FileExists();
  if (state.exists) {
    const wxDateTime modified = file.GetModificationTime();
    // An invalid time leaves modified empty, which scpStatusText shows as unknown.
    if (modified.IsValid()) state.modified = modified;
  }
  return state;
}

}  // namespace kestrune
