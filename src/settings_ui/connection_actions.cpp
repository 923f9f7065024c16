// Stand-ins until the connection tests and the download are built: each says plainly that it is
// not available and changes nothing.
#include <wx/msgdlg.h>
#include <wx/translation.h>

#include "settings_ui/settings_dialog.h"

namespace {

void notAvailable(wxWindow& dialog, const wxString& title) {
  wxMessageDialog box(&dialog, _("This function is not available in this build."), title,
                      wxOK | wxICON_EXCLAMATION);
  box.ShowModal();
}

}  // namespace

SettingsActions connectionActions() {
  return SettingsActions{
      [](wxWindow& dialog, const RadioSettings&, const std::function<void()>&, const ReleaseRadio&) {
        notAvailable(dialog, _("CAT test"));
      },
      [](wxWindow& dialog, const TciEndpoint&) { notAvailable(dialog, _("Test connection")); },
      [](wxWindow& dialog, const wxString&, const CallListsChanged&, const std::function<void()>&) {
        notAvailable(dialog, _("Super Check Partial"));
      },
  };
}
