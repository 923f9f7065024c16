#include "settings_ui/wheel_pass_through.h"

#include <glib-object.h>
#include <wx/window.h>

namespace kestrune {
namespace {

// A handler of GTK's "scroll-event" signal, connected after the toolkit's own wheel handling.
gboolean passUnlessFocused(gpointer widget, gpointer, gpointer control) {
  if (static_cast<wxWindow*>(control)->HasFocus()) return FALSE;
  // Stopping the emission skips the control's own handler, which would take the event; returning
  // FALSE hands it on to the enclosing widgets, the scrolled window among them.
  g_signal_stop_emission_by_name(widget, "scroll-event");
  return FALSE;
}

}  // namespace

void passWheelUnlessFocused(wxWindow& control) {
  // The connection ends with the widget, which the window destroys with itself.
  g_signal_connect(control.GetHandle(), "scroll-event", G_CALLBACK(passUnlessFocused), &control);
}

}  // namespace kestrune
