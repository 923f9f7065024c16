/*
 * Builds the Network settings page in three section boxes (Telnet server, Spot output and UDP
 * spectrum). Each control starts from the stored NetworkSettings, and the pointers come back in
 * NetworkControls. Page parents every row control to the current section's static box, so each
 * page.section call must come before the rows it holds. Every page.check closes the current grid,
 * so the text and number rows after a check box start a new two-column grid. The spot endpoint is
 * one composite row: a panel holding the host field, the port box and a test button, each with its
 * own tooltip and name.
 */
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/translation.h>

#include "settings_ui/settings_controls.h"
#include "settings_ui/tooltips.h"

namespace kestrune {
namespace {

constexpr int endpointGap = 6;

}  // namespace

NetworkControls buildNetworkPage(Page& page, const NetworkSettings& network) {
  NetworkControls c{};
  // The stored strings are UTF-8, and wxString::FromUTF8 converts them for the controls.
  const auto utf8Text = [](const std::string& text) { return wxString::FromUTF8(text); };

  page.section(wxTRANSLATE("Telnet server"));
  c.telnet = page.check(wxTRANSLATE("Enable Telnet server"), network.telnet);
  c.bindAddress = page.text(wxTRANSLATE("Listen address (IPv4)"), utf8Text(network.bindAddress),
                            bindAddressTextLength);
  c.port = page.number(wxTRANSLATE("Telnet port"), network.port, portRange);
  c.requirePassword = page.check(wxTRANSLATE("Require a password"), network.requirePassword);
  c.password = page.text(wxTRANSLATE("Password"), utf8Text(network.password), passwordTextLength,
                         wxTE_PASSWORD);
  c.commands = page.check(wxTRANSLATE("Enable DOVUZIR commands"), network.commands);
  c.restrictUser =
      page.check(wxTRANSLATE("Restrict commands to one callsign"), network.restrictUser);
  c.commandUser = page.text(wxTRANSLATE("Authorized callsign"), utf8Text(network.commandUser),
                            callsignTextLength);

  page.section(wxTRANSLATE("Spot output"));
  c.tciSpots = page.check(wxTRANSLATE("Send spots directly over TCI"), network.tciSpots);
  c.tciSpotUseReceiver =
      page.check(wxTRANSLATE("Use receiver's TCI connection"), network.tciSpotUseReceiver);
  // The panel is parented to the section's static box like every other row control. page.row adds
  // it to the grid as a single control named after its label.
  auto* endpoint = new wxPanel(page.sectionBox(), wxID_ANY, wxDefaultPosition, wxDefaultSize,
                               wxTAB_TRAVERSAL | wxBORDER_NONE);
  auto* endpointSizer = new wxBoxSizer(wxHORIZONTAL);
  // FromDIP scales the 6-pixel gap to the display's DPI.
  const int gap = endpoint->FromDIP(endpointGap);
  c.spotHost = new wxTextCtrl(endpoint, wxID_ANY, utf8Text(network.tciSpotEndpoint.host));
  c.spotHost->SetMaxLength(hostTextLength);
  c.spotHost->SetToolTip(tooltipFor(wxTRANSLATE("TCI host")));
  c.spotHost->SetName("TCI spot host");
  c.spotPort =
      new wxSpinCtrl(endpoint, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                     wxSP_ARROW_KEYS, portRange.lo, portRange.hi, network.tciSpotEndpoint.port);
  c.spotPort->SetToolTip(tooltipFor(wxTRANSLATE("TCI port")));
  c.spotPort->SetName("TCI spot port");
  c.spotTest = new wxButton(endpoint, wxID_ANY, _("Test connection"));
  c.spotTest->SetName("Test connection");
  // Proportion 1 gives the host field all spare width. The port box and button keep their best
  // widths, separated by the scaled gap.
  endpointSizer->Add(c.spotHost, wxSizerFlags(1).CenterVertical().Border(wxRIGHT, gap));
  endpointSizer->Add(c.spotPort, wxSizerFlags(0).CenterVertical().Border(wxRIGHT, gap));
  endpointSizer->Add(c.spotTest, wxSizerFlags(0).CenterVertical());
  // Sized at once: laid out at a window's default size, the spin box would be squeezed.
  endpoint->SetSizerAndFit(endpointSizer);
  // RowTooltip::None leaves the panel without a tooltip, because the host and port already carry
  // their own. The SetName calls above keep each inner control's name apart from the row's name.
  page.row(wxTRANSLATE("TCI spot endpoint"), endpoint, RowTooltip::None);
  c.cqOnly = page.check(wxTRANSLATE("Send only CQ spots"), network.cqOnly);

  page.section(wxTRANSLATE("UDP spectrum"));
  c.spectrum = page.check(wxTRANSLATE("Send spectrum data to N1MM Logger+"), network.spectrum);
  c.spectrumName =
      page.text(wxTRANSLATE("Source name"), utf8Text(network.spectrumName), spectrumNameTextLength);
  c.destination = page.text(wxTRANSLATE("Destination address (IPv4)"),
                            utf8Text(network.destination), hostTextLength);
  c.destinationPort =
      page.number(wxTRANSLATE("Destination port"), network.destinationPort, portRange);
  return c;
}

}  // namespace kestrune
