// Window open and close animations of one top-level window.
#pragma once

class wxTopLevelWindow;

namespace kestrune {

// Switches the window's open and close animations off (`disable` true) or back on, where the
// window system offers the switch; X11 window managers offer none, so nothing changes there.
void setWindowTransitions(wxTopLevelWindow& window, bool disable);

}  // namespace kestrune
