#include "window_finder.h"

#include <wx/event.h>

void sendCommand(wxWindow& control, wxEventType type) {
  wxCommandEvent event(type, control.GetId());
  event.SetEventObject(&control);
  control.GetEventHandler()->ProcessEvent(event);
}
