#include "settings_ui/window_transitions.h"

void setWindowTransitions(wxTopLevelWindow&, bool) {}
