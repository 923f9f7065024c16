// The settings dialog's connection tests and the Super Check Partial download: the blocking part
// of each runs on a worker thread behind an application-modal progress window that keeps moving,
// and the outcome is shown in a box owned by the dialog.
#include <future>
#include <stdexcept>

#include <wx/msgdlg.h>
#include <wx/progdlg.h>
#include <wx/translation.h>

#include "app_info/catalogue_key.h"
#include "settings_ui/connection_tests.h"
#include "settings_ui/scp_download.h"
#include "settings_ui/settings_dialog.h"
#include "ui_text/exception_message.h"
#include "ui_text/number_text.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;

// How long the dialog's thread waits for a worker between two pulses of the progress window.
constexpr auto testSlice = 50ms;
constexpr auto downloadSlice = 100ms;
constexpr int progressRange = 100;

// Runs `work` on a worker thread and returns its result (or rethrows its failure) once it has
// finished; the progress window lives only as long as the wait.
template <typename Work>
auto waitBehindProgress(wxWindow& dialog, const wxString& title, const wxString& message, int style,
                        std::chrono::milliseconds slice, Work work) {
  wxProgressDialog progress(title, message, progressRange, &dialog, style);
  auto result = std::async(std::launch::async, std::move(work));
  while (result.wait_for(slice) != std::future_status::ready) progress.Pulse();
  return result.get();
}

void showBox(wxWindow& dialog, const wxString& text, const wxString& title, long icon) {
  wxMessageDialog box(&dialog, text, title, wxOK | icon);
  box.ShowModal();
}

bool needsHost(RadioBackend backend) {
  return backend == RadioBackend::Rigctld || backend == RadioBackend::Flrig;
}

void catTest(wxWindow& dialog, const RadioSettings& radio, const std::function<void()>& focusHost,
             const ReleaseRadio& releaseRadio) {
  const wxString title = _("CAT test");
  try {
    if (needsHost(radio.backend) && radio.host.empty()) {
      focusHost();
      throw std::runtime_error(N_("Enter the CAT server host."));
    }
    releaseRadio(radio);
    const wxString message = radio.backend == RadioBackend::N1mmUdp
                                 ? _("Waiting for N1MM Radio broadcasts")
                                 : _("Reading dial...");
    const RadioHz hz = waitBehindProgress(dialog, title, message, wxPD_APP_MODAL, testSlice,
                                          [radio] { return testCatFrequency(radio); });
    showBox(dialog, wxString::Format(_("Receive frequency: %s"), kilohertzLabel(hz)), title,
            wxICON_INFORMATION);
  } catch (const std::exception& error) {
    showBox(dialog, exceptionMessage(error), title, wxICON_EXCLAMATION);
  }
}

void spotTest(wxWindow& dialog, const TciEndpoint& endpoint) {
  const wxString title = _("Test connection");
  try {
    waitBehindProgress(dialog, title, _("Connecting to the TCI server..."), wxPD_APP_MODAL,
                       testSlice, [endpoint] { testSpotConnection(endpoint); });
    showBox(dialog, _("The TCI server is ready."), title, wxICON_INFORMATION);
  } catch (const std::exception& error) {
    showBox(dialog, exceptionMessage(error), title, wxICON_EXCLAMATION);
  }
}

// The list takes effect through `callListsChanged` at once, whether the dialog is then confirmed
// or cancelled.
void scpUpdate(wxWindow& dialog, const wxString& scpPath, const CallListsChanged& callListsChanged,
               const std::function<void()>& showScpStatus, const ScpEndpoint& endpoint) {
  const wxString title = _("Super Check Partial");
  try {
    const std::string body = waitBehindProgress(dialog, title, _("Downloading callsigns..."),
                                                wxPD_APP_MODAL | wxPD_AUTO_HIDE, downloadSlice,
                                                [endpoint] { return downloadScp(endpoint); });
    installScp(body, std::filesystem::path(scpPath.utf8_string()));
    callListsChanged();
    showScpStatus();
  } catch (const std::exception& error) {
    showBox(dialog, exceptionMessage(error), title, wxICON_EXCLAMATION);
  }
}

}  // namespace

SettingsActions connectionActions(const ScpEndpoint& scpEndpoint) {
  return SettingsActions{
      catTest,
      spotTest,
      [scpEndpoint](wxWindow& dialog, const wxString& scpPath, const CallListsChanged& changed,
                    const std::function<void()>& showScpStatus) {
        scpUpdate(dialog, scpPath, changed, showScpStatus, scpEndpoint);
      },
  };
}

}  // namespace kestrune
