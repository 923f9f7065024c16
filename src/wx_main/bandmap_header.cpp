// The bandmap header row in its simplest form: the ruler caption alone.
#include <wx/intl.h>
#include <wx/sizer.h>

#include "wx_main/main_window.h"

namespace kestrune {

void MainWindow::createBandmapToolbar(wxPanel* panel, wxSizer* sizer) {
  bandmapHeader = new wxPanel(panel, wxID_ANY);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  rulerCaption = new wxStaticText(bandmapHeader, wxID_ANY,
                                  audioMode(settings.mode) ? _("Audio pitch") : _("Receiver offset"));
  row->Add(rulerCaption, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 10);
  bandmapHeader->SetSizer(row);
  sizer->Add(bandmapHeader, 0, wxEXPAND | wxTOP | wxBOTTOM, 2);
}

}  // namespace kestrune
