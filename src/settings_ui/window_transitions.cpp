/*
 * Does nothing here: the window's open and close animations stay as they are.
 */
#include "settings_ui/window_transitions.h"

namespace kestrune {

void setWindowTransitions(wxTopLevelWindow&, bool) {}

}  // namespace kestrune
