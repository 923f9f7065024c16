/*
 * Maps a settings row's English label to the tooltip shown on that row. The label and tooltip
 * pairs are stored untranslated in a constant table. On first use, tooltips() copies them into a
 * map that lasts for the rest of the run. tooltipFor looks a label up in that map and translates
 * the tooltip it finds. A label missing from the table gets a general sentence that names the
 * translated label, so every row still gets a tooltip. Lookups use the untranslated label, so
 * callers must pass the label before translation.
 */
#include "settings_ui/tooltips.h"

#include <iterator>

#include <wx/translation.h>

namespace kestrune {
namespace {

// Both pointers point at string literals in the table below, and both are still untranslated
// catalogue keys.
struct TooltipEntry {
  const char* label;
  const char* tooltip;
};

// wxTRANSLATE marks both texts for the catalogue; they are translated when looked up.
constexpr TooltipEntry tooltipTable[] = {
    {wxTRANSLATE("Mode"),
     wxTRANSLATE(
         "Choose 3 kHz audio, SDR I/Q, ExpertSDR TCI, or SDR Console as the receiver source.")},
    {wxTRANSLATE("CW pitch (Hz)"),
     wxTRANSLATE(
         "Enter the audio tone produced at the CAT dial frequency. Use 0 for an SSB receiver "
         "tuned to the carrier.")},
    {wxTRANSLATE("Filter bandwidth (Hz, 0 = full)"),
     wxTRANSLATE(
         "Limit audio decoding around the CW pitch. At 0 Hz pitch, the filter starts at the low "
         "end of the audio range. Use 0 bandwidth for the full range.")},
    {wxTRANSLATE("CW sideband"),
     wxTRANSLATE("Choose whether the CW signal is above or below the radio dial frequency.")},
    {wxTRANSLATE("I/Q center frequency (Hz)"),
     wxTRANSLATE("Set the RF center of an SDR I/Q stream, or leave blank to follow the CAT dial.")},
    {wxTRANSLATE("TCI host"),
     wxTRANSLATE("Enter the ExpertSDR computer name or IP address running the TCI server.")},
    {wxTRANSLATE("TCI port"),
     wxTRANSLATE("Enter the TCI server TCP port configured in ExpertSDR.")},
    {wxTRANSLATE("TCI receiver"),
     wxTRANSLATE("Choose which ExpertSDR receiver supplies audio or I/Q data.")},
    {wxTRANSLATE("TCI sample rate"),
     wxTRANSLATE(
         "Choose the stream sample rate configured for the selected receiver in ExpertSDR.")},
    {wxTRANSLATE("SDRRepeater.dll"),
     wxTRANSLATE("Choose SDR Console's SDRRepeater.dll, or use automatic detection.")},
    {wxTRANSLATE("Data Repeater host"),
     wxTRANSLATE("Enter the computer name or IP address running SDR Console's Data Repeater.")},
    {wxTRANSLATE("Data Repeater TCP port"),
     wxTRANSLATE("Enter the TCP port configured for the SDR Console Data Repeater.")},
    {wxTRANSLATE("Local UDP listener port"),
     wxTRANSLATE("Choose the local UDP port that receives I/Q and frequency updates.")},
    {wxTRANSLATE("Capture from"),
     wxTRANSLATE("Choose a recording input, system playback loopback, or a running application's "
                 "audio.")},
    {wxTRANSLATE("Input device"),
     wxTRANSLATE("Select the mono audio input or stereo I/Q input to capture.")},
    {wxTRANSLATE("Playback device"),
     wxTRANSLATE("Select the playback output to capture through loopback.")},
    {wxTRANSLATE("Playback application"),
     wxTRANSLATE("Select a running application whose audio should be captured.")},
    {wxTRANSLATE("Sample rate"),
     wxTRANSLATE("Match the capture device's sample rate; I/Q mode needs enough bandwidth for both "
                 "channels.")},
    {wxTRANSLATE("Control backend"),
     wxTRANSLATE("Select the radio control service. Choose None to disable CAT control.")},
    {wxTRANSLATE("Host"),
     wxTRANSLATE("Enter the computer name or IP address of the selected radio control service.")},
    {wxTRANSLATE("Port"),
     wxTRANSLATE("Enter the TCP port used by the selected radio control service.")},
    {wxTRANSLATE("OmniRig rig"),
     wxTRANSLATE("Choose which OmniRig instance is connected to the radio.")},
    {wxTRANSLATE("N1MM UDP listen port"),
     wxTRANSLATE("Use the destination port configured for Radio broadcasts in N1MM Logger+.")},
    {wxTRANSLATE("N1MM radio"),
     wxTRANSLATE("Choose the radio or VFO number that supplies the receive frequency.")},
    {wxTRANSLATE("Decoder limit"),
     wxTRANSLATE("Use a fixed decoder count or adjust the count based on CPU load.")},
    {wxTRANSLATE("Maximum decoders"),
     wxTRANSLATE("Set the maximum number of simultaneous CW decoders.")},
    {wxTRANSLATE("Decode only within the selected CW band plan"),
     wxTRANSLATE(
         "Limit decoding to the selected region's CW segments when RF frequency is known.")},
    {wxTRANSLATE("HF band plan"),
     wxTRANSLATE("Choose the IARU regional CW segment plan used by the decoder filter.")},
    {wxTRANSLATE("Disable animations for Kestrune windows"),
     wxTRANSLATE("Turn off window transition animations in Windows.")},
    {wxTRANSLATE("Callsign"),
     wxTRANSLATE("Enter the station callsign used to identify published DX spots.")},
    {wxTRANSLATE("First name"),
     wxTRANSLATE("Enter the operator's first name for the Telnet greeting.")},
    {wxTRANSLATE("QTH"), wxTRANSLATE("Enter the station's location for the Telnet greeting.")},
    {wxTRANSLATE("Grid locator"),
     wxTRANSLATE("Enter the station's Maidenhead locator for the Telnet greeting.")},
    {wxTRANSLATE("Enable Telnet server"),
     wxTRANSLATE("Start the optional Telnet DX cluster on the configured address and port.")},
    {wxTRANSLATE("Listen address (IPv4)"),
     wxTRANSLATE("Choose the local IPv4 address where the Telnet server accepts connections.")},
    {wxTRANSLATE("Telnet port"), wxTRANSLATE("Choose the TCP port used by the Telnet cluster.")},
    {wxTRANSLATE("Require a password"),
     wxTRANSLATE("Require Telnet clients to enter the password below when they connect.")},
    {wxTRANSLATE("Password"), wxTRANSLATE("Set the password required for Telnet connections.")},
    {wxTRANSLATE("Send only CQ spots"), wxTRANSLATE("Send only decoded spots marked as CQ calls.")},
    {wxTRANSLATE("Send spots directly over TCI"),
     wxTRANSLATE("Show decoded CW callsigns on a TCI server's panorama.")},
    {wxTRANSLATE("Use receiver's TCI connection"),
     wxTRANSLATE(
         "Use the active TCI receiver connection for spots. Clear this to enter a different "
         "host and port.")},
    {wxTRANSLATE("Enable DOVUZIR commands"),
     wxTRANSLATE("Allow authorized Telnet clients to control the receiver.")},
    {wxTRANSLATE("Restrict commands to one callsign"),
     wxTRANSLATE("Accept DOVUZIR commands only from the callsign entered below.")},
    {wxTRANSLATE("Authorized callsign"),
     wxTRANSLATE("Enter the only callsign allowed to send DOVUZIR commands.")},
    {wxTRANSLATE("Send spectrum data to N1MM Logger+"),
     wxTRANSLATE("Enable UDP spectrum and receiver-information broadcasts.")},
    {wxTRANSLATE("Source name"),
     wxTRANSLATE("Set the station name included in N1MM Logger+ spectrum messages.")},
    {wxTRANSLATE("Destination address (IPv4)"),
     wxTRANSLATE("Enter the IPv4 address of the N1MM Logger+ computer.")},
    {wxTRANSLATE("Destination port"),
     wxTRANSLATE("Enter the UDP port where N1MM Logger+ listens for spectrum messages.")},
    {wxTRANSLATE("Validation level"),
     wxTRANSLATE("Choose how much evidence is required before a decoded callsign is shown as "
                 "verified.")},
    {wxTRANSLATE("Custom callsign file"),
     wxTRANSLATE("Choose an additional .dta, .scp, or plain-text callsign list.")},
    {wxTRANSLATE("Color by"),
     wxTRANSLATE("Color callsign labels by validation confidence or by logger status messages.")},
};

}  // namespace

// Builds the map once, on the first call, through a function-local static, which C++11 starts only
// once even across threads. The same map is returned from then on.
const std::map<wxString, wxString>& tooltips() {
  static const std::map<wxString, wxString> table = [] {
    std::map<wxString, wxString> built;
    // emplace keeps the first entry for a label, so a later duplicate label in the table would be
    // ignored.
    for (const TooltipEntry& entry : tooltipTable) built.emplace(entry.label, entry.tooltip);
    return built;
  }();
  return table;
}

// For example, "Port" finds its entry and returns the translated "Enter the TCP port used by…"
// sentence. A label absent from the table, such as "Gain", returns "Configure Gain in Settings."
// with both the sentence and the label translated.
wxString tooltipFor(const wxString& label) {
  const auto& table = tooltips();
  if (const auto found = table.find(label); found != table.end()) {
    // Translates at lookup rather than when the map is built, so the map holds only English text
    // and each call uses the catalogue loaded at that moment.
    return wxGetTranslation(found->second);
  }
  // The label is translated here as well, because callers pass the untranslated label that served
  // as the key.
  return wxString::Format(_("Configure %s in Settings."), wxGetTranslation(label));
}

}  // namespace kestrune
