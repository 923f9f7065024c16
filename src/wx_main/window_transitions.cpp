/*
 * Does nothing: the call ignores both the window and the flag.
 */
#include "wx_main/window_transitions.h"

namespace kestrune {

void setWindowTransitions(wxTopLevelWindow&, bool) {}

}  // namespace kestrune
