/*
 * Shows a modal viewer with one notebook tab per compiled-in licence text and an OK button that
 * closes it. Each tab holds a read-only monospaced text control. The dialog is given a fixed
 * client size in DIPs rather than fitted to its contents, then centred on the parent.
 */
#include "wx_main/licenses_dialog.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/translation.h>

#include "wx_main/licence_texts.h"

namespace kestrune {
namespace {

constexpr int borderDip = 8;
constexpr int licenceFontPoints = 10;
constexpr int clientWidthDip = 760;
constexpr int clientHeightDip = 560;

}  // namespace

void showLicenses(wxWindow* parent) {
  wxDialog dialog(parent, wxID_ANY, _("Licenses"), wxDefaultPosition, wxDefaultSize,
                  wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
  const int border = dialog.FromDIP(borderDip);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* pages = new wxNotebook(&dialog, wxID_ANY);
  pages->SetToolTip(_("Switch between the Kestrune license and third-party licenses."));

  // Licence texts are shown as they stand, never translated.
  const auto addPage = [pages](const wxString& title, const char* text) {
    auto* view = new wxTextCtrl(pages, wxID_ANY, wxString::FromUTF8(text), wxDefaultPosition,
                                wxDefaultSize, wxTE_MULTILINE | wxTE_READONLY);
    view->SetFont(wxFont(wxFontInfo(licenceFontPoints).Family(wxFONTFAMILY_TELETYPE)));
    view->SetToolTip(_("Read the license text for this component."));
    // Open at the top, not where setting the text left the caret.
    view->SetInsertionPoint(0);
    // SetInsertionPoint only moves the caret; ShowPosition also scrolls the view to the top.
    view->ShowPosition(0);
    pages->AddPage(view, title, false);
  };
  addPage(_("Kestrune"), programLicenceText);
  addPage(_("Third-party components"), componentsNoticeText);
  pages->SetSelection(0);

  sizer->Add(pages, 1, wxEXPAND | wxALL, border);
  wxSizer* buttons = dialog.CreateStdDialogButtonSizer(wxOK);
  // The OK button is looked up by id because the standard button sizer creates it.
  if (auto* ok = dialog.FindWindow(wxID_OK)) ok->SetToolTip(_("Close the license viewer."));
  sizer->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, border);
  dialog.SetSizer(sizer);
  // SetSizer without Fit: the long texts scroll inside their controls, so the size comes from
  // these constants instead.
  dialog.SetClientSize(dialog.FromDIP(wxSize(clientWidthDip, clientHeightDip)));
  dialog.CentreOnParent(wxBOTH);
  dialog.ShowModal();
}

}  // namespace kestrune
