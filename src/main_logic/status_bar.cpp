/*
 * Turns a StatusSnapshot into a StatusView: the four status-bar texts, the menu checks, the tool
 * toggles, the start/stop bitmap change and the Read dial button's label and enabled states.
 * Nothing here touches a window, so the caller copies the view onto the controls. The receiver and
 * link texts take the first matching case in a fixed order of priority.
 */
#include "main_logic/status_bar.h"

#include <wx/translation.h>

#include "app_info/catalogue_key.h"
#include "main_logic/commands_table.h"
#include "main_logic/frequency_model_rules.h"
#include "ui_text/number_text.h"
#include "ui_text/translated.h"

namespace kestrune {
namespace {

wxString receiverText(const StatusSnapshot& state) {
  // A pending TCI connection is tested first, so the text reads Connecting even when receiverOpen
  // is also set.
  if (state.tciPending) return translated(N_("Connecting to TCI…"));
  if (state.receiverOpen && state.blind) return _("Blind mode");
  if (state.receiverOpen) return _("Receiving");
  return _("Receiver stopped");
}

wxString radioLinkText(const StatusSnapshot& state) {
  wxString text;
  switch (state.link.backend) {
    case RadioBackend::Rigctld:
      text = "rigctld";
      break;
    case RadioBackend::Flrig:
      text = "FLrig";
      break;
    case RadioBackend::OmniRig:
      text = "OmniRig";
      break;
    case RadioBackend::N1mmUdp:
      text = _("N1MM UDP Broadcast");
      break;
    default:
      text = _("CAT off");
      break;
  }
  // These receiver modes replace the backend's name whatever backend is chosen.
  if (state.link.mode == ReceiverMode::SdrConsole) text = "SDRConsole V3";
  if (state.link.mode == ReceiverMode::TciAudio) text = _("TCI AF");
  if (state.link.mode == ReceiverMode::TciIq) text = _("TCI IQ");
  // Outside TCI modes, an N1MM link with no dial yet shows the waiting text or the latest N1MM
  // status instead of the backend name.
  if (!tciMode(state.link.mode) && state.link.backend == RadioBackend::N1mmUdp && state.dialHz == 0)
    text = state.n1mmStatus.empty() ? _("Waiting for N1MM Radio broadcasts")
                                    : wxString(state.n1mmStatus);
  // Sound that waits unread is lost once the input's buffer is full: this outranks every message.
  if (state.receiverOpen && state.inputBehind) {
    return _(
        "The receiver is falling behind its input: the waterfall runs late and sound may be "
        "lost.");
  }
  // After the falling-behind warning, a TCI spot error outranks the general status text, and
  // either one replaces the link name.
  if (!state.tciSpotError.empty()) return state.tciSpotError;
  if (!state.statusText.empty()) return state.statusText;
  return text;
}

wxString frequencyOr(std::int64_t hertz, const wxString& otherwise) {
  return hertz != 0 ? kilohertzLabel(hertz) : otherwise;
}

void setDialControls(const StatusSnapshot& state, StatusView& view) {
  // SDR Console without CAT has no dial to read: the button shows the centre frequency (rfOrigin),
  // and both controls are disabled.
  if (state.link.mode == ReceiverMode::SdrConsole && state.link.backend == RadioBackend::None) {
    view.readDialLabel = frequencyOr(state.rfOrigin, _("Center frequency"));
    view.readDialEnabled = false;
    view.tuneEnabled = false;
  } else if (tciMode(state.link.mode)) {
    view.readDialLabel =
        frequencyOr(state.link.tciCapture ? state.tciDialHz : 0, translated(readDialLabel));
    view.readDialEnabled = state.link.tciCapture;
    view.tuneEnabled = state.link.tciCapture;
  } else {
    view.readDialLabel =
        frequencyOr(catDial(state.dialHz, state.catError), translated(readDialLabel));
    view.readDialEnabled = !state.link.requestInFlight;
    view.tuneEnabled = !state.link.requestInFlight && state.link.backend != RadioBackend::N1mmUdp;
  }
}

}  // namespace

bool receiverRunning(const StatusSnapshot& state) { return state.receiverOpen || state.tciPending; }

StatusView statusView(const StatusSnapshot& state) {
  StatusView view;
  const bool running = receiverRunning(state);
  view.fields[0] = receiverText(state);
  // %zu and %d match the size_t channel count and the int limit; field 3 stays empty unless telnet
  // is listening.
  view.fields[1] = wxString::Format(_("Decoders %zu / %d"), state.channels, state.decoderLimit);
  view.fields[2] = radioLinkText(state);
  if (state.telnetListening)
    view.fields[3] = wxString::Format(_("Telnet users %zu"), state.telnetUsers);

  view.menuChecks = {
      {CommandId::StartStop, running},
      {CommandId::BandScope, state.scopeShown},
      {CommandId::Callsigns, state.callsShown},
      {CommandId::BlindMode, state.blind},
      {CommandId::ViewBandmap, state.showBandmap},
      {CommandId::ViewSpectrogram, state.showSpectrogram},
      {CommandId::ViewTranscript, state.showTranscript},
      {CommandId::ViewToolbar, state.toolBarShown},
      {CommandId::AlwaysOnTop, state.alwaysOnTop},
      // Shown only while the bar is there to carry it.
      {CommandId::ViewMenuBar, true},
  };
  view.transcriptItemEnabled = state.showBandmap || state.showSpectrogram;
  view.languageItem = languageCommand(state.language);
  view.toolToggles = {
      {CommandId::StartStop, running},
      {CommandId::BandScope, state.scopeShown},
      {CommandId::Callsigns, state.callsShown},
      {CommandId::BlindMode, state.blind},
  };
  // The bitmap changes only when it disagrees with the running state; otherwise Keep leaves the
  // button untouched.
  if (running && !state.stopBitmapShown) view.startStopBitmap = StartStopBitmap::ShowStop;
  if (!running && state.stopBitmapShown) view.startStopBitmap = StartStopBitmap::ShowStart;
  setDialControls(state, view);
  return view;
}

}  // namespace kestrune
