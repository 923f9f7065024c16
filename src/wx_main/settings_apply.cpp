// The settings dialog's callbacks: a confirmed record is checked, saved and adopted, and the
// receiver, the CAT link, the spot connection and the telnet server follow what changed.
#include <filesystem>
#include <stdexcept>

#include <wx/filename.h>

#include "app_info/catalogue_key.h"
#include "main_logic/settings_apply_change.h"
#include "main_logic/settings_apply_known_calls.h"
#include "settings/settings_file.h"
#include "settings/settings_location.h"
#include "settings/utf8_text.h"
#include "settings_ui/settings_dialog.h"
#include "settings_ui/window_transitions.h"
#include "ui_text/exception_message.h"
#include "wx_main/main_window.h"

namespace kestrune {

void MainWindow::setup() {
  const AppSettings current = settings;
  const wxString scpPath = wxFileName(wxString(dataDir), superCheckPartialName).GetFullPath();
  settingsOpen = true;
  try {
    showAppSettings(
        *this, current, scpPath, [this](const AppSettings& next) { apply(next); },
        [this] { callListsChanged(); },
        [this](const RadioSettings& radio) { releaseRadio(radio); });
  } catch (...) {
    settingsOpen = false;
    throw;
  }
  settingsOpen = false;
}

std::unordered_set<std::string> MainWindow::readMasterCalls(const CallsSettings& calls) const {
  return readKnownCalls(std::filesystem::path(utf8(wxString(dataDir))), calls);
}

void MainWindow::apply(const AppSettings& next) {
  std::unordered_set<std::string> known = readMasterCalls(next.calls);
  const AppSettings old = settings;
  const RadioHz oldOrigin = rfOrigin();
  const int oldDirection = rfDirection();

  network.configure(next.network, next.station);
  writeAppSettings(*config, next);
  try {
    saveSettingsFile(*config, N_("Could not save settings."));
  } catch (const std::exception&) {
    writeAppSettings(*config, old);
    try {
      network.configure(old.network, old.station);
    } catch (const std::exception&) {
      // The server keeps what it had; the failed save is what the user must hear about.
    }
    throw;
  }

  const SettingsChange change = compareSettings(old, next);
  if (change.cat) {
    // A dial read or a queued tune of the old link is void.
    ++radioGeneration;
    dialHz = 0;
    catError = false;
    n1mm.reset();
    n1mmStatus.clear();
    nextN1mmRead = SteadyTime{};
  }
  if (change.tciSpotTarget) {
    tciSpotClient.reset();
    tciSpotRetryAt = SteadyTime{};
    tciSpotError.clear();
  }
  settings = next;
  knownCalls = std::move(known);
  if (!change.keepLoggerStatus) loggerStatus.clear();
  statusText.clear();
  nextDialRead = SteadyTime{};
  setWindowTransitions(*this, settings.misc.disableAnimation);
  if (scopeFrame != nullptr) setWindowTransitions(*scopeFrame, settings.misc.disableAnimation);
  if (callsFrame != nullptr) setWindowTransitions(*callsFrame, settings.misc.disableAnimation);

  try {
    // A sideband that turned around leaves every channel on the wrong side.
    const bool reset = oldDirection != rfDirection();
    switch (change.rework()) {
      case ReceiverRework::ReopenInput: {
        const bool wasRunning = running() || pendingTci != nullptr;
        stop();
        updateChannels({});
        display.clear();
        viewPlaced = false;
        if (wasRunning) {
          start();
        } else {
          applyDecodeRange(oldOrigin, reset);
        }
        break;
      }
      case ReceiverRework::RefitBand:
        display.clear();
        viewPlaced = false;
        applyDecodeRange(oldOrigin, reset);
        break;
      case ReceiverRework::Rerange:
        applyDecodeRange(oldOrigin, reset);
        break;
    }
    updateChannels(receiver.channels());
  } catch (const std::exception& error) {
    stop();
    updateChannels({});
    statusText = exceptionMessage(error).ToStdWstring();
  }
  status();
}

void MainWindow::callListsChanged() {
  knownCalls = readMasterCalls(settings.calls);
  updateChannels(receiver.channels());
}

void MainWindow::releaseRadio(const RadioSettings& radio) {
  // The CAT test listens on the same port.
  if (radio.backend != RadioBackend::N1mmUdp || radio.n1mmPort != settings.radio.n1mmPort) {
    return;
  }
  n1mm.reset();
  nextN1mmRead = SteadyTime{};
}

}  // namespace kestrune
