// The tooltip of every labelled control of the settings dialog, found by the row's untranslated
// label.
#pragma once

#include <map>

#include <wx/string.h>

namespace kestrune {

// Label to tooltip, both untranslated catalogue keys. Built once, read only.
const std::map<wxString, wxString>& tooltips();

// The translated tooltip for an untranslated row label; a label without an entry gets the
// translated "Configure %s in Settings." filled with its translated label.
wxString tooltipFor(const wxString& label);

}  // namespace kestrune
