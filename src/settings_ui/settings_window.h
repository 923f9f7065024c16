// The settings dialog window of one showAppSettings call: its pages, their controls, the
// handlers of the dependent rows and the modal loop with the confirmation.
#pragma once

#include <optional>

#include <wx/dialog.h>

#include "settings_ui/settings_controls.h"
#include "settings_ui/settings_dialog.h"

class wxNotebook;

namespace kestrune {

class SettingsWindow : public wxDialog {
 public:
  SettingsWindow(wxTopLevelWindow& parent, const AppSettings& current, const wxString& scpPath,
                 const CallListsChanged& callListsChanged, const ReleaseRadio& releaseRadio,
                 const SettingsServices& services);

  // Shows the dialog until it is cancelled or `apply` returned normally.
  void run(const ApplySettings& apply);

 private:
  void buildPages();
  void bindHandlers();

  // Dependent rows and choice handlers.
  ReceiverMode modeValue() const;
  void updateRadioRows();
  void updateAudioRows();
  void updateCatRows();
  void updateSampleRates();
  void updateNetworkControls();
  void showScpStatus();
  void onBackendChanged();
  void onAutoDetect();
  void onCatTest();
  void onSpotTest();
  void onScpUpdate();

  // The record to apply, or the first failed check thrown after its page was shown.
  AppSettings confirmedSettings();

  const AppSettings& current_;
  const wxString& scpPath_;
  const CallListsChanged& callListsChanged_;
  const ReleaseRadio& releaseRadio_;
  const SettingsServices& services_;

  wxNotebook* notebook_ = nullptr;
  std::optional<Page> radioPage_, audioPage_, catPage_, miscPage_, operatorPage_, networkPage_,
      callsPage_;
  RadioControls radio_{};
  AudioControls audio_;
  CatControls cat_{};
  MiscControls misc_{};
  OperatorControls station_{};
  NetworkControls network_{};
  CallsControls calls_{};
};

}  // namespace kestrune
