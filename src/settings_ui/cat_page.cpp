/*
 * Builds the CAT page with the controls of every backend at once: host, port, OmniRig rig, N1MM
 * port and radio, the notes and a Test button. catRowsFor decides which of them are shown.
 */
#include <algorithm>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/translation.h>

#include "settings_ui/settings_controls.h"

namespace kestrune {
namespace {

constexpr int testBorder = 8;

// Maps a stored 1-based number to a two-entry choice index and clamps out-of-range values: 0 or
// less gives 0, 1 gives 0, and 2 or more gives 1.
int twoEntrySelection(int number) { return std::clamp(number, 1, 2) - 1; }

}  // namespace

CatControls buildCatPage(Page& page, const RadioSettings& radio) {
  CatControls c{};
  page.section(wxTRANSLATE("Radio control"));
  // The backend's enum value is used directly as the index, unclamped, so the entry order must
  // match RadioBackend's order.
  c.backend =
      page.choice(wxTRANSLATE("Control backend"),
                  {wxTRANSLATE("None"), wxTRANSLATE("rigctld / Hamlib"), wxTRANSLATE("FLrig"),
                   wxTRANSLATE("OmniRig"), wxTRANSLATE("N1MM UDP Broadcast (read-only)")},
                  static_cast<int>(radio.backend));
  c.host = page.text(wxTRANSLATE("Host"), wxString(radio.host), hostTextLength);
  c.port = page.number(wxTRANSLATE("Port"), radio.port, portRange);
  c.omniRig = page.choice(wxTRANSLATE("OmniRig rig"), {wxTRANSLATE("Rig 1"), wxTRANSLATE("Rig 2")},
                          twoEntrySelection(radio.rig));
  c.n1mmPort = page.number(wxTRANSLATE("N1MM UDP listen port"), radio.n1mmPort, portRange);
  c.n1mmRadio =
      page.choice(wxTRANSLATE("N1MM radio"), {wxTRANSLATE("Radio 1"), wxTRANSLATE("Radio 2")},
                  twoEntrySelection(radio.n1mmRadio));
  c.n1mmNote =
      page.hint(wxTRANSLATE("In N1MM Logger+, enable Radio on the Broadcast Data tab and send "
                            "it to this computer and port."));
  // Test is added right-aligned in the section sizer, with FromDIP-scaled borders on the left,
  // right and bottom.
  c.test = new wxButton(page.sectionBox(), wxID_ANY, _("Test"));
  c.test->SetName("Test");
  c.test->SetToolTip(_("Read the dial frequency using these CAT settings."));
  page.sectionSizer()->Add(c.test, wxSizerFlags(0).Right().Border(wxLEFT | wxRIGHT | wxBOTTOM,
                                                                  c.test->FromDIP(testBorder)));
  c.sdrConsoleNote = page.hint(
      wxTRANSLATE("CAT controls the dial. Data Repeater supplies the I/Q center frequency."));
  c.tciNote =
      page.hint(wxTRANSLATE("TCI controls VFO A. TCI I/Q uses the DDS frequency as its center."));
  return c;
}

}  // namespace kestrune
