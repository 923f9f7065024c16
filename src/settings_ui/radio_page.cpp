/*
 * Builds the Radio page's single Receiver section from the stored AppSettings and returns the
 * controls in RadioControls. Choice selections are plain indices: the mode entries are listed in
 * modeValues order, because modeSelection maps the stored mode to an index here and the settings
 * confirmation maps the chosen index back through modeValues. The two hints go to the page rather
 * than to the section, so both appear below the Receiver box even though they are added between
 * rows. The SDRRepeater.dll row is a composite panel that is kept in repeaterRow.
 */
#include <algorithm>
#include <string>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/filepicker.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/translation.h>

#include "settings/utf8_text.h"
#include "settings_ui/dependent_rows.h"
#include "settings_ui/settings_controls.h"
#include "settings_ui/tooltips.h"

namespace kestrune {
namespace {

constexpr int autoDetectGap = 6;

// A mode missing from modeValues selects entry 0 instead of leaving the choice empty. A mode found
// at index 3 selects the fourth entry.
int modeSelection(ReceiverMode mode) {
  const auto found = std::find(modeValues.begin(), modeValues.end(), mode);
  return found == modeValues.end() ? 0 : static_cast<int>(found - modeValues.begin());
}

// A center of 0 becomes an empty field, so the "Use CAT dial frequency" hint shows, and
// centerFrequencyFromText reads an empty field back as 0. A center of 7010000 becomes "7010000".
wxString centerText(RadioHz centerHz) {
  return centerHz == 0 ? wxString() : wxString(std::to_string(centerHz));
}

// One "TCI sample rate" row over a four-entry rate table.
wxChoice* rateChoice(Page& page, const std::array<int, 4>& rates, int current) {
  std::vector<wxString> entries;
  // Rates are shown in table order with a unit, so 48000 reads "48000 Hz". Because the order is
  // kept, a selection index names the matching table entry.
  for (const int rate : rates) entries.push_back(wxString::Format(_("%d Hz"), rate));
  return page.choice(wxTRANSLATE("TCI sample rate"), entries, tciRateSelection(rates, current));
}

}  // namespace

RadioControls buildRadioPage(Page& page, const AppSettings& current) {
  RadioControls c{};
  page.section(wxTRANSLATE("Receiver"));
  c.mode = page.choice(
      wxTRANSLATE("Mode"),
      {wxTRANSLATE("3 kHz radio"), wxTRANSLATE("SDR I/Q (IF)"), wxTRANSLATE("TCI AF (SunSDR2 AF)"),
       wxTRANSLATE("TCI IQ (SunSDR2 IQ)"), wxTRANSLATE("SDRConsole V3")},
      modeSelection(current.mode));
  c.pitch = page.number(wxTRANSLATE("CW pitch (Hz)"), current.pitch, pitchRange);
  c.filterBandwidth = page.number(wxTRANSLATE("Filter bandwidth (Hz, 0 = full)"),
                                  current.filterBandwidth, filterBandwidthRange);
  // Upper is entry 0 and Lower is entry 1. Confirmation treats only selection 1 as lower sideband.
  c.sideband = page.choice(wxTRANSLATE("CW sideband"), {wxTRANSLATE("Upper"), wxTRANSLATE("Lower")},
                           current.lowerSideband ? 1 : 0);
  c.center = page.text(wxTRANSLATE("I/Q center frequency (Hz)"), centerText(current.centerHz),
                       centerTextLength);
  c.center->SetHint(_("Use CAT dial frequency"));
  c.centerNote = page.hint(
      wxTRANSLATE("Leave the center frequency blank to follow the radio's CAT dial frequency."));
  c.tciHost =
      page.text(wxTRANSLATE("TCI host"), wxString::FromUTF8(current.tci.host), hostTextLength);
  c.tciPort = page.number(wxTRANSLATE("TCI port"), current.tci.port, portRange);
  // A stored receiver outside 0..1 is clamped before it selects an entry: 5 selects RX2 and -1
  // selects RX1.
  c.tciReceiver = page.choice(wxTRANSLATE("TCI receiver"), {wxTRANSLATE("RX1"), wxTRANSLATE("RX2")},
                              std::clamp(current.tci.receiver, 0, 1));
  c.tciAudioRate = rateChoice(page, tciAfSampleRates, current.tci.afSampleRate);
  c.tciIqRate = rateChoice(page, tciIqSampleRates, current.tci.iqSampleRate);

  auto* repeaterRow = new wxPanel(page.sectionBox(), wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                  wxTAB_TRAVERSAL | wxBORDER_NONE);
  auto* repeaterSizer = new wxBoxSizer(wxHORIZONTAL);
  // wxFLP_USE_TEXTCTRL adds a path field beside the browse button. The filter offers only files
  // named SDRRepeater.dll, and the chosen file must exist.
  c.dllPicker = new wxFilePickerCtrl(
      repeaterRow, wxID_ANY, wxString(current.sdrConsole.dllPath), _("Select SDRRepeater.dll"),
      _("SDRRepeater.dll|SDRRepeater.dll"), wxDefaultPosition, wxDefaultSize,
      wxFLP_OPEN | wxFLP_FILE_MUST_EXIST | wxFLP_USE_TEXTCTRL);
  c.dllPicker->SetName("SDRRepeater.dll picker");
  const wxString dllTooltip = tooltipFor(wxTRANSLATE("SDRRepeater.dll"));
  c.dllPicker->SetToolTip(dllTooltip);
  // The path field cannot be typed into, and an empty path shows the "Automatic" hint. The field
  // gets the picker's tooltip too, since the row is added with RowTooltip::None.
  if (wxTextCtrl* path = c.dllPicker->GetTextCtrl()) {
    path->SetEditable(false);
    path->SetHint(_("Automatic"));
    path->SetToolTip(dllTooltip);
  }
  c.autoDetect = new wxButton(repeaterRow, wxID_ANY, _("Auto-detect"));
  c.autoDetect->SetName("Auto-detect");
  c.autoDetect->SetToolTip(
      _("Clear the custom DLL path and look beside the running SDR Console, "
        "then in its registered and default folders."));
  repeaterSizer->Add(c.dllPicker, wxSizerFlags(1).Expand());
  // The picker expands to fill the row, and the button keeps its width at a DIP-scaled gap to the
  // left.
  repeaterSizer->Add(c.autoDetect, wxSizerFlags(0).CenterVertical().Border(
                                       wxLEFT, repeaterRow->FromDIP(autoDetectGap)));
  repeaterRow->SetSizer(repeaterSizer);
  page.row(wxTRANSLATE("SDRRepeater.dll"), repeaterRow, RowTooltip::None);
  // showRow finds a row by the control it was registered with, which for this row is the panel,
  // not the picker.
  c.repeaterRow = repeaterRow;

  c.repeaterHost = page.text(wxTRANSLATE("Data Repeater host"), wxString(current.sdrConsole.host),
                             hostTextLength);
  c.repeaterPort =
      page.number(wxTRANSLATE("Data Repeater TCP port"), current.sdrConsole.port, portRange);
  c.repeaterListener =
      page.number(wxTRANSLATE("Local UDP listener port"), current.sdrConsole.listener, portRange);
  c.sdrConsoleNote =
      page.hint(wxTRANSLATE("Start the Data Repeater in SDR Console. To tune from "
                            "Kestrune, configure the CAT tab."));
  return c;
}

}  // namespace kestrune
