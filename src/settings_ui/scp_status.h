// The Super Check Partial status line of the Calls page.
#pragma once

#include <optional>

#include <wx/datetime.h>
#include <wx/string.h>

namespace kestrune {

// How the local list stands: missing, or present with its modification time (none when the
// time cannot be read). Translated.
struct ScpFileState {
  bool exists = false;
  std::optional<wxDateTime> modified;
};

wxString scpStatusText(const ScpFileState& state);

// The state of the file at `path`.
ScpFileState scpFileState(const wxString& path);

}  // namespace kestrune
