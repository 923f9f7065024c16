/*
 * Builds the Calls page with the validation level, a custom callsign file picker, a Super Check
 * Partial status line beside an Update button, the color mode and the hold time. The status text
 * starts empty and the button is not wired here. Both are returned in CallsControls for the dialog
 * to fill and connect.
 */
#include <algorithm>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/filepicker.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/translation.h>

#include "settings_ui/settings_controls.h"
#include "settings_ui/tooltips.h"

namespace kestrune {
namespace {

// Border around the whole Super Check Partial row, in device-independent pixels converted through
// FromDIP.
constexpr int scpRowBorder = 8;
// Between the status text and its button, in plain pixels.
constexpr int scpStatusGapPixels = 12;

}  // namespace

CallsControls buildCallsPage(Page& page, const CallsSettings& calls) {
  CallsControls c{};
  page.section(wxTRANSLATE("Callsign validation"));
  // The stored level is cast to an index and clamped to 0..3, so an out-of-range value selects an
  // end entry instead of nothing; for example, 7 selects Paranoid.
  c.validation = page.choice(wxTRANSLATE("Validation level"),
                             {wxTRANSLATE("Minimal"), wxTRANSLATE("Normal"),
                              wxTRANSLATE("Aggressive"), wxTRANSLATE("Paranoid")},
                             std::clamp(static_cast<int>(calls.validation), 0, 3));
  // The picker is made by hand as a child of the section box and then placed under its label by
  // page.row. wxFLP_USE_TEXTCTRL gives it the editable path box that receives the tooltip below.
  c.masterFile = new wxFilePickerCtrl(
      page.sectionBox(), wxID_ANY, wxString(calls.masterFile), _("Choose a callsign database"),
      _("Callsign lists (*.dta;*.scp;*.txt)|*.dta;*.scp;*.txt|All files|*.*"), wxDefaultPosition,
      wxDefaultSize, wxFLP_OPEN | wxFLP_USE_TEXTCTRL);
  // GetTextCtrl can return null, so the tooltip is set only when the path box exists.
  if (wxTextCtrl* path = c.masterFile->GetTextCtrl()) {
    path->SetToolTip(tooltipFor(wxTRANSLATE("Custom callsign file")));
  }
  page.row(wxTRANSLATE("Custom callsign file"), c.masterFile, RowTooltip::FromLabel);

  page.section(wxTRANSLATE("Super Check Partial"));
  auto* scpRow = new wxBoxSizer(wxHORIZONTAL);
  c.scpStatus = new wxStaticText(page.sectionBox(), wxID_ANY, wxEmptyString);
  c.scpStatus->SetName("Super Check Partial status");
  c.scpStatus->SetToolTip(
      _("Shows when the local Super Check Partial callsign list was last downloaded."));
  c.scpUpdate = new wxButton(page.sectionBox(), wxID_ANY, _("Update"));
  c.scpUpdate->SetName("Update");
  c.scpUpdate->SetToolTip(_("Download the latest Super Check Partial callsign list."));
  // Proportion 1 lets the status text take all spare width, which keeps the button at the right
  // edge.
  scpRow->Add(c.scpStatus, wxSizerFlags(1).CenterVertical().Border(wxRIGHT, scpStatusGapPixels));
  scpRow->Add(c.scpUpdate, wxSizerFlags(0));
  page.sectionSizer()->Add(
      scpRow, wxSizerFlags(0).Expand().Border(wxALL, c.scpStatus->FromDIP(scpRowBorder)));

  page.section(wxTRANSLATE("Callsign colors"));
  // "Logger status" is entry 1, so loggerColors true selects it and false selects "Validation
  // confidence".
  c.colorBy = page.choice(wxTRANSLATE("Color by"),
                          {wxTRANSLATE("Validation confidence"), wxTRANSLATE("Logger status")},
                          calls.loggerColors ? 1 : 0);
  page.hint(
      wxTRANSLATE("Both callsign files are used for validation. Logger colors come from "
                  "authorized DOVUZIR/STATUS commands."));

  page.section(wxTRANSLATE("Callsigns window"));
  c.holdSeconds =
      page.number(wxTRANSLATE("Keep callsigns for (seconds)"), calls.holdSeconds, holdSecondsRange);
  c.holdSeconds->SetToolTip(
      _("Keep a callsign in the window for this long after it was last decoded."));
  return c;
}

}  // namespace kestrune
