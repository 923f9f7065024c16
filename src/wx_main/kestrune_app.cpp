#include "wx_main/kestrune_app.h"

#include <cstdlib>
#include <exception>

#include <wx/intl.h>
#include <wx/msgdlg.h>

#include "ui_text/exception_message.h"
#include "wx_main/main_window.h"

namespace kestrune {

bool KestruneApp::OnInit() {
  SetAppName("Kestrune");
  MainWindow* window = nullptr;
  try {
    window = new MainWindow;
  } catch (const std::exception& error) {
    // wx frames are destroyed through the toolkit; a half-built one has already been unwound by
    // the constructor's exception.
    wxMessageBox(translatedFailure(error), _("Kestrune"), wxOK | wxICON_ERROR);
    return false;
  }
  SetTopWindow(window);
  return true;
}

void preferX11Backend() { setenv("GDK_BACKEND", "x11", 0); }

}  // namespace kestrune
