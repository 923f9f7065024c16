// Settings apply. The settings dialog is not part of this build yet: the command says so rather
// than pretending to open it.
#include <filesystem>

#include <wx/intl.h>
#include <wx/msgdlg.h>

#include "settings/callsign_lists.h"
#include "settings/settings_file.h"
#include "wx_main/main_window.h"

namespace kestrune {
namespace {

std::filesystem::path pathOf(const std::wstring& text) {
  return std::filesystem::path(wxString(text).ToStdString(wxConvUTF8));
}

}  // namespace

void MainWindow::setup() {
  wxMessageBox(_("The settings dialog is not available in this build yet."), _("Settings"),
               wxOK | wxICON_INFORMATION, this);
}

std::unordered_set<std::string> MainWindow::readMasterCalls(const CallsSettings& calls) const {
  const std::filesystem::path folder = pathOf(dataDir);
  std::unordered_set<std::string> known;
  const std::filesystem::path scp = folder / "SuperCheckPartial.scp";
  std::error_code missing;
  if (std::filesystem::exists(scp, missing)) known = loadMasterCalls(scp);
  std::filesystem::path list;
  if (!calls.masterFile.empty()) {
    list = pathOf(calls.masterFile);
  } else if (std::filesystem::exists(folder / "Master.dta", missing)) {
    list = folder / "Master.dta";
  }
  if (!list.empty()) known.merge(loadMasterCalls(list));
  return known;
}

void MainWindow::apply(const AppSettings& next) {
  knownCalls = readMasterCalls(next.calls);
  network.configure(next.network, next.station);
  writeAppSettings(*config, next);
  if (!config->Flush()) {
    writeAppSettings(*config, settings);
    network.configure(settings.network, settings.station);
    throw std::runtime_error("Could not save settings.");
  }
  settings = next;
  status();
}

void MainWindow::callListsChanged() {
  knownCalls = readMasterCalls(settings.calls);
  updateChannels(channels);
}

void MainWindow::releaseRadio(const RadioSettings& radio) {
  if (radio.n1mmPort == settings.radio.n1mmPort) n1mm.reset();
}

}  // namespace kestrune
