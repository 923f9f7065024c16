// Window open and close animations of one top-level window.
#pragma once

#include <wx/toplevel.h>

namespace kestrune {

// Switches the window manager's animations of `window` off or back on; X11 window managers
// offer no such switch per window, so this does nothing here.
void setWindowTransitions(wxTopLevelWindow& window, bool disable);

}  // namespace kestrune
