/*
 * Keeps the settings dialog's dependent rows in step with the choices they hang on, and runs its
 * buttons. The mode choice is the root: updateRadioRows shows the Radio rows for the mode, then
 * rebuilds the sample-rate list and reruns the Audio and CAT row passes, since those also depend
 * on mode. Which rows show or enable is decided by radioRowsFor, audioRowsFor, catRowsFor and
 * networkEnablesFor; the methods here only copy those answers onto controls and lay out the page.
 * The buttons read the shown values and hand them to the services' actions, which return when
 * their work is over.
 */
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filepicker.h>
#include <wx/msgdlg.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/translation.h>

#include "settings_ui/dependent_rows.h"
#include "settings_ui/scp_status.h"
#include "settings_ui/settings_confirmation.h"
#include "settings_ui/settings_window.h"

namespace kestrune {

// With nothing selected (-1) or a position past modeValues, the stored mode is used, so the
// dependent passes always get a valid mode.
ReceiverMode SettingsWindow::modeValue() const {
  const int selection = radio_.mode->GetSelection();
  if (selection < 0 || static_cast<std::size_t>(selection) >= modeValues.size())
    return current_.mode;
  return modeValues[static_cast<std::size_t>(selection)];
}

void SettingsWindow::updateRadioRows() {
  const RadioRows rows = radioRowsFor(modeValue());
  const Page& page = *radioPage_;
  // Each pointer is cast because a braced list for a range loop needs one element type.
  for (wxWindow* control :
       {static_cast<wxWindow*>(radio_.pitch), static_cast<wxWindow*>(radio_.filterBandwidth),
        static_cast<wxWindow*>(radio_.sideband)}) {
    page.showRow(control, rows.audioFilter);
  }
  page.showRow(radio_.center, rows.center);
  page.showRow(radio_.centerNote, rows.center);
  for (wxWindow* control :
       {static_cast<wxWindow*>(radio_.tciHost), static_cast<wxWindow*>(radio_.tciPort),
        static_cast<wxWindow*>(radio_.tciReceiver)}) {
    page.showRow(control, rows.tciConnection);
  }
  page.showRow(radio_.tciAudioRate, rows.tciAudioRate);
  page.showRow(radio_.tciIqRate, rows.tciIqRate);
  for (wxWindow* control : {radio_.repeaterRow, static_cast<wxWindow*>(radio_.repeaterHost),
                            static_cast<wxWindow*>(radio_.repeaterPort),
                            static_cast<wxWindow*>(radio_.repeaterListener),
                            static_cast<wxWindow*>(radio_.sdrConsoleNote)}) {
    page.showRow(control, rows.sdrConsole);
  }
  // Relays out the page so that hidden rows give up their space.
  page.layout();
  // These three passes all read modeValue, so a mode change must refresh them too. A change of
  // capture source or backend reruns only its own pass.
  updateSampleRates();
  updateAudioRows();
  updateCatRows();
}

void SettingsWindow::updateAudioRows() {
  // RecordingDevice is used when the row is missing or its selection falls outside sources.values.
  AudioSource source = AudioSource::RecordingDevice;
  if (audio_.captureFrom != nullptr) {
    const int selection = audio_.captureFrom->GetSelection();
    if (selection >= 0 && static_cast<std::size_t>(selection) < audio_.sources.values.size()) {
      source = audio_.sources.values[static_cast<std::size_t>(selection)];
    }
  }
  const AudioRows rows = audioRowsFor(modeValue(), source);
  const Page& page = *audioPage_;
  page.showRow(audio_.sampleRate, rows.sampleRate);
  page.showRow(audio_.captureFrom, rows.captureFrom);
  page.showRow(audio_.inputDevice, rows.inputDevice);
  page.showRow(audio_.playbackDevice, rows.playbackDevice);
  page.showRow(audio_.playbackApplication, rows.playbackApplication);
  page.showRow(audio_.audioNote, rows.audioNote);
  page.showRow(audio_.inputNote, rows.inputDevice);
  page.showRow(audio_.playbackNote, rows.playbackDevice);
  page.showRow(audio_.applicationNote, rows.playbackApplication);
  page.layout();
}

void SettingsWindow::updateCatRows() {
  const int selection = cat_.backend->GetSelection();
  // A selection of -1 becomes RadioBackend::None; any other position is cast straight to the enum.
  const auto backend = selection < 0 ? RadioBackend::None : static_cast<RadioBackend>(selection);
  const CatRows rows = catRowsFor(modeValue(), backend);
  const Page& page = *catPage_;
  page.showRow(cat_.backend, rows.backend);
  page.showRow(cat_.host, rows.hostAndPort);
  page.showRow(cat_.port, rows.hostAndPort);
  page.showRow(cat_.omniRig, rows.omniRig);
  page.showRow(cat_.n1mmPort, rows.n1mm);
  page.showRow(cat_.n1mmRadio, rows.n1mm);
  page.showRow(cat_.n1mmNote, rows.n1mm);
  page.showRow(cat_.test, rows.testShown);
  // The Test button can be shown yet disabled, so showing it and enabling it are set apart.
  cat_.test->Enable(rows.testEnabled);
  page.showRow(cat_.sdrConsoleNote, rows.sdrConsoleNote);
  page.showRow(cat_.tciNote, rows.tciNote);
  page.layout();
}

void SettingsWindow::updateSampleRates() {
  // The current pick is passed on so that the rebuilt list can keep it; it is none when nothing
  // valid is selected.
  std::optional<int> selected;
  const int selection = audio_.sampleRate->GetSelection();
  if (selection >= 0 && static_cast<std::size_t>(selection) < audio_.rateValues.size()) {
    selected = audio_.rateValues[static_cast<std::size_t>(selection)];
  }
  const auto list = audioSampleRateList(modeValue(), selected, current_.sampleRate);
  // Without a list, the choice and rateValues are left as they are.
  if (!list) return;
  // rateValues and the entries are replaced together, so entry i shows rateValues[i], the mapping
  // readDraft relies on.
  audio_.rateValues = list->rates;
  audio_.sampleRate->Clear();
  for (const int rate : list->rates) audio_.sampleRate->Append(wxString::Format(_("%d Hz"), rate));
  audio_.sampleRate->SetSelection(list->selection);
}

void SettingsWindow::updateNetworkControls() {
  // Reads all seven boxes each time, so the result does not depend on which box changed.
  NetworkSwitches switches;
  switches.telnet = network_.telnet->GetValue();
  switches.requirePassword = network_.requirePassword->GetValue();
  switches.commands = network_.commands->GetValue();
  switches.restrictUser = network_.restrictUser->GetValue();
  switches.spectrum = network_.spectrum->GetValue();
  switches.tciSpots = network_.tciSpots->GetValue();
  switches.tciSpotUseReceiver = network_.tciSpotUseReceiver->GetValue();
  const NetworkEnables enables = networkEnablesFor(switches);
  network_.bindAddress->Enable(enables.listenAddress);
  network_.port->Enable(enables.listenAddress);
  // The password box has its own flag, so turning telnet off can disable it even while its
  // checkbox stays ticked.
  network_.requirePassword->Enable(enables.listenAddress);
  network_.password->Enable(enables.password);
  network_.cqOnly->Enable(enables.cqOnly);
  network_.spotHost->Enable(enables.spotEndpoint);
  network_.spotPort->Enable(enables.spotEndpoint);
  network_.commands->Enable(enables.commands);
  network_.restrictUser->Enable(enables.restrictUser);
  network_.commandUser->Enable(enables.commandUser);
  network_.spectrumName->Enable(enables.spectrumRows);
  network_.destination->Enable(enables.spectrumRows);
  network_.destinationPort->Enable(enables.spectrumRows);
}

void SettingsWindow::showScpStatus() {
  // Checks the file at scpPath_ again on each call, which is how the status line catches up after
  // an update.
  calls_.scpStatus->SetLabel(scpStatusText(scpFileState(scpPath_)));
  callsPage_->layout();
}

void SettingsWindow::onBackendChanged() {
  const int selection = cat_.backend->GetSelection();
  if (selection >= 0) {
    // The new port comes from portAfterBackendChange, given the new backend and the port that is
    // shown now; no selection leaves the port as it is.
    cat_.port->SetValue(
        portAfterBackendChange(static_cast<RadioBackend>(selection), cat_.port->GetValue()));
  }
  updateCatRows();
}

void SettingsWindow::onAutoDetect() {
  // An empty path means the automatic search each time SDR Console is opened; a found path is
  // only reported, never stored.
  radio_.dllPicker->SetPath(wxEmptyString);
  // Takes the repeater search from the services, so the system search runs only when the dialog
  // was given systemSettingsServices.
  const std::wstring found = services_.detectRepeater();
  if (found.empty()) {
    wxMessageDialog box(this,
                        _("Could not find SDRRepeater.dll. Start SDR Console and try again, or "
                          "select the DLL manually."),
                        _("Auto-detect"), wxOK | wxICON_EXCLAMATION);
    box.ShowModal();
    return;
  }
  wxMessageDialog box(this, wxString::Format(_("Found SDRRepeater.dll at\n%s"), wxString(found)),
                      _("Auto-detect"), wxOK | wxICON_INFORMATION);
  box.ShowModal();
}

void SettingsWindow::onCatTest() {
  // Reads the CAT settings as shown, hidden rows included, without any of the confirmation's
  // checks.
  const RadioSettings radio = readRadioSettings(readCatDraft(cat_));
  // The focus callback captures `this`; catTest runs to the end before onCatTest returns, while
  // the window still exists.
  services_.actions.catTest(
      *this, radio, [this] { cat_.host->SetFocus(); }, releaseRadio_);
}

void SettingsWindow::onSpotTest() {
  // With the receiver's connection in use, the Radio page's TCI host and port are tried, even when
  // the current mode hides those rows.
  const SpotEndpointDraft shown =
      network_.tciSpotUseReceiver->GetValue()
          ? SpotEndpointDraft{radio_.tciHost->GetValue(), radio_.tciPort->GetValue()}
          : readSpotEndpointDraft(network_);
  const TciEndpoint endpoint = readSpotEndpoint(shown);
  services_.actions.spotTest(*this, endpoint);
}

void SettingsWindow::onScpUpdate() {
  // Passes showScpStatus as a callback so the action can refresh the Calls page's status line
  // after it writes a new list.
  services_.actions.scpUpdate(*this, scpPath_, callListsChanged_, [this] { showScpStatus(); });
}

}  // namespace kestrune
