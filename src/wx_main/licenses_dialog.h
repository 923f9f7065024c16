// The Licenses dialog: the program's licence and the notices of its components, one tab each.
#pragma once

#include <wx/window.h>

namespace kestrune {

// Runs the modal dialog over parent and returns when it is closed.
void showLicenses(wxWindow* parent);

}  // namespace kestrune
