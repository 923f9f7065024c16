/*
 * Dispatches a command event with the control's id synchronously through the control's own
 * handler.
 */
#include "window_finder.h"

#include <wx/event.h>

namespace kestrune {

void sendCommand(wxWindow& control, wxEventType type) {
  wxCommandEvent event(type, control.GetId());
  event.SetEventObject(&control);
  control.GetEventHandler()->ProcessEvent(event);
}

}  // namespace kestrune
