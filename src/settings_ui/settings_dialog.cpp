/*
 * Builds the settings window and runs its modal loop. The constructor makes a notebook, adds the
 * seven pages, binds the handlers, shows the rows for the current mode and then sizes the window.
 * run shows the dialog again after each OK whose draft fails a check or whose apply throws. The
 * controls outlive each ShowModal, so the user's entries stay. confirmedSettings turns the
 * controls into a draft for confirmSettings. On a fault it selects the fault's page before
 * throwing the message, so the message box appears over the page in question.
 */
#include "settings_ui/settings_dialog.h"

#include <stdexcept>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/translation.h>

#include "ui_text/exception_message.h"
#include "settings_ui/settings_confirmation.h"
#include "settings_ui/settings_window.h"
#include "settings_ui/window_transitions.h"

namespace kestrune {
namespace {

// Border around the notebook and the button row, in device-independent pixels, scaled by FromDIP.
constexpr int dialogBorder = 10;
// Lower bound on the dialog width, in device-independent pixels. At 100% scaling, a fitted width
// of 480 is widened to 570, while a fitted width of 640 is kept.
constexpr int narrowestDialogWidth = 570;

}  // namespace

SettingsWindow::SettingsWindow(wxTopLevelWindow& parent, const AppSettings& current,
                               const wxString& scpPath, const CallListsChanged& callListsChanged,
                               const ReleaseRadio& releaseRadio, const SettingsServices& services)
    : wxDialog(&parent, wxID_ANY, _("Settings"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      current_(current),
      scpPath_(scpPath),
      callListsChanged_(callListsChanged),
      releaseRadio_(releaseRadio),
      services_(services) {
  // Uses the stored animation setting rather than the Misc page's checkbox, which does not exist
  // yet at this point.
  setWindowTransitions(*this, current.misc.disableAnimation);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  notebook_ = new wxNotebook(this, wxID_ANY);
  sizer->Add(notebook_, wxSizerFlags(1).Expand().Border(wxALL, FromDIP(dialogBorder)));
  // Needs notebook_ already made, because every page is emplaced onto it.
  buildPages();
  if (wxSizer* buttons = CreateSeparatedButtonSizer(wxOK | wxCANCEL)) {
    sizer->Add(buttons, wxSizerFlags(0).Expand().Border(wxALL, FromDIP(dialogBorder)));
  }
  if (wxWindow* ok = FindWindow(wxID_OK)) ok->SetToolTip(_("Save these settings and apply them."));
  if (wxWindow* cancel = FindWindow(wxID_CANCEL))
    cancel->SetToolTip(_("Close without saving changes."));
  // Must come after buildPages, because each Bind dereferences a control pointer filled by a page
  // builder.
  bindHandlers();
  // Runs before SetSizerAndFit so that the fit measures only the rows the current mode shows.
  updateRadioRows();

  SetSizerAndFit(sizer);
  const wxSize fitted = GetSize();
  // Keeps the fitted height and widens only the width to the minimum width.
  SetSize(std::max(fitted.x, FromDIP(narrowestDialogWidth)), fitted.y);
  CentreOnParent(wxBOTH);
}

void SettingsWindow::buildPages() {
  // Pages are added in SettingsPage order, because a fault's page is selected by its position, and
  // the Radio page comes first because updateSampleRates reads its mode choice.
  radioPage_.emplace(*notebook_, wxTRANSLATE("Radio"), PageKind::Plain);
  radio_ = buildRadioPage(*radioPage_, current_);
  audioPage_.emplace(*notebook_, wxTRANSLATE("Audio"), PageKind::Plain);
  audio_ = buildAudioPage(*audioPage_, current_, services_.audio);
  updateSampleRates();
  catPage_.emplace(*notebook_, wxTRANSLATE("CAT"), PageKind::Plain);
  cat_ = buildCatPage(*catPage_, current_.radio);
  miscPage_.emplace(*notebook_, wxTRANSLATE("Misc"), PageKind::Plain);
  misc_ = buildMiscPage(*miscPage_, current_.misc);
  operatorPage_.emplace(*notebook_, wxTRANSLATE("Operator"), PageKind::Plain);
  station_ = buildOperatorPage(*operatorPage_, current_.station);
  networkPage_.emplace(*notebook_, wxTRANSLATE("Network"), PageKind::Scrolled);
  network_ = buildNetworkPage(*networkPage_, current_.network);
  // Sets the network enables from the stored checkbox values before the scrolled page is laid out.
  updateNetworkControls();
  networkPage_->layout();
  callsPage_.emplace(*notebook_, wxTRANSLATE("Calls"), PageKind::Plain);
  calls_ = buildCallsPage(*callsPage_, current_.calls);
  // Fills the Calls page's status line from the list file at scpPath_ before the dialog is first
  // shown.
  showScpStatus();
}

void SettingsWindow::bindHandlers() {
  radio_.mode->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { updateRadioRows(); });
  // captureFrom is null when the Audio page did not make the "Capture from" row.
  if (audio_.captureFrom != nullptr) {
    audio_.captureFrom->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { updateAudioRows(); });
  }
  cat_.backend->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { onBackendChanged(); });
  // A change to any of these boxes reruns the whole enable pass rather than updating one row.
  for (wxCheckBox* box :
       {network_.telnet, network_.requirePassword, network_.commands, network_.restrictUser,
        network_.spectrum, network_.tciSpots, network_.tciSpotUseReceiver}) {
    box->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { updateNetworkControls(); });
  }
  radio_.autoDetect->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onAutoDetect(); });
  cat_.test->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onCatTest(); });
  network_.spotTest->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onSpotTest(); });
  calls_.scpUpdate->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onScpUpdate(); });
}

AppSettings SettingsWindow::confirmedSettings() {
  const SettingsDraft draft = readDraft(radio_, audio_, cat_, misc_, station_, network_, calls_);
  auto outcome = confirmSettings(current_, draft);
  // Moves the record out of the local variant, which is not used again.
  if (auto* settings = std::get_if<AppSettings>(&outcome)) return std::move(*settings);
  const SettingsFault& fault = std::get<SettingsFault>(outcome);
  if (fault.focus == FaultFocus::SpotHost) {
    // Found by its window: the page's position is not assumed.
    notebook_->SetSelection(static_cast<std::size_t>(notebook_->FindPage(networkPage_->window())));
    network_.spotHost->SetFocus();
  } else {
    // Selects by position, which holds only while the notebook pages keep the SettingsPage order.
    notebook_->SetSelection(static_cast<std::size_t>(fault.page));
  }
  // Carries the fault's message to run's catch, which shows it while the dialog stays open.
  throw std::runtime_error(fault.message);
}

void SettingsWindow::run(const ApplySettings& apply) {
  // Cancel or closing the window ends the loop without calling apply; an OK that fails goes round
  // again.
  while (ShowModal() == wxID_OK) {
    try {
      // An exception from apply takes the same path as a failed check: the message is shown and
      // the dialog is shown again.
      apply(confirmedSettings());
      return;
    } catch (const std::exception& error) {
      wxMessageDialog box(this, exceptionMessage(error), _("Settings"), wxOK | wxICON_EXCLAMATION);
      box.ShowModal();
    }
  }
}

void showAppSettings(wxTopLevelWindow& parent, const AppSettings& current, const wxString& scpPath,
                     const ApplySettings& apply, const CallListsChanged& callListsChanged,
                     const ReleaseRadio& releaseRadio, const SettingsServices& services) {
  // One window exists per call; it lives only until run returns.
  SettingsWindow dialog(parent, current, scpPath, callListsChanged, releaseRadio, services);
  dialog.run(apply);
}

void showAppSettings(wxTopLevelWindow& parent, const AppSettings& current, const wxString& scpPath,
                     const ApplySettings& apply, const CallListsChanged& callListsChanged,
                     const ReleaseRadio& releaseRadio) {
  // Fills in this machine's audio devices, repeater search and connection actions.
  showAppSettings(parent, current, scpPath, apply, callListsChanged, releaseRadio,
                  systemSettingsServices());
}

}  // namespace kestrune
