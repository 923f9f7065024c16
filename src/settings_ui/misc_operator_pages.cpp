/*
 * Builds the Misc page (decoder settings, CW band-plan filtering, region and animations) and the
 * Operator page (station identity text boxes), and returns their controls. The stored identity
 * strings are UTF-8 and are converted with FromUTF8 before they are shown.
 */
#include <algorithm>

#include <wx/translation.h>

#include "settings_ui/settings_controls.h"

namespace kestrune {

MiscControls buildMiscPage(Page& page, const MiscSettings& misc) {
  MiscControls c{};
  page.section(wxTRANSLATE("Decoder"));
  c.decoderLimit = page.choice(wxTRANSLATE("Decoder limit"),
                               {wxTRANSLATE("Fixed"), wxTRANSLATE("Adaptive (CPU-based)")},
                               misc.adaptive ? 1 : 0);
  c.maxDecoders = page.number(wxTRANSLATE("Maximum decoders"), misc.maxDecoders, decoderRange);
  c.cwOnly = page.check(wxTRANSLATE("Decode only within the selected CW band plan"), misc.cwOnly);
  c.region = page.choice(
      wxTRANSLATE("HF band plan"),
      {wxTRANSLATE("IARU Region 1"), wxTRANSLATE("IARU Region 2"), wxTRANSLATE("IARU Region 3")},
      std::clamp(misc.region, 1, 3) - 1);
  page.section(wxTRANSLATE("Windows"));
  c.disableAnimation =
      page.check(wxTRANSLATE("Disable animations for Kestrune windows"), misc.disableAnimation);
  page.hint(
      wxTRANSLATE("CW band filtering requires a known RF frequency. The whole span is decoded "
                  "when the frequency is unknown. The waterfall continues while decoding is "
                  "outside the selected CW segments."));
  return c;
}

OperatorControls buildOperatorPage(Page& page, const OperatorSettings& station) {
  OperatorControls c{};
  page.section(wxTRANSLATE("Station identity"));
  c.callsign =
      page.text(wxTRANSLATE("Callsign"), wxString::FromUTF8(station.callsign), callsignTextLength);
  c.name = page.text(wxTRANSLATE("First name"), wxString::FromUTF8(station.name), nameTextLength);
  c.qth = page.text(wxTRANSLATE("QTH"), wxString::FromUTF8(station.qth), qthTextLength);
  c.grid = page.text(wxTRANSLATE("Grid locator"), wxString::FromUTF8(station.grid), gridTextLength);
  page.hint(
      wxTRANSLATE("The Telnet greeting uses this identity. Enter a callsign to publish DX spots."));
  return c;
}

}  // namespace kestrune
