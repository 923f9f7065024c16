// The waterfall appearance dialog is not part of this build yet; the command says so.
#include <wx/intl.h>
#include <wx/msgdlg.h>

#include "wx_main/main_window.h"

namespace kestrune {

void MainWindow::showWaterfallSettings() {
  wxMessageBox(_("The waterfall settings are not available in this build yet."),
               _("Waterfall Settings"), wxOK | wxICON_INFORMATION, this);
}

}  // namespace kestrune
