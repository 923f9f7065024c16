#include <chrono>
#include <stdexcept>

#include <wx/intl.h>
#include <wx/msgdlg.h>

#include "radio/radio_frequency.h"
#include "ui_text/exception_message.h"
#include "wx_main/main_window.h"

namespace kestrune {
namespace {

constexpr auto n1mmReadPeriod = std::chrono::milliseconds(100);
constexpr auto n1mmRetryAfterError = std::chrono::seconds(5);

}  // namespace

void MainWindow::request(std::int64_t hz, bool quiet, bool silent) {
  if (tciMode(settings.mode)) {
    if (TciCapture* tci = tciCapture()) tci->requestFrequency(hz);
    return;
  }
  if (settings.radio.backend == RadioBackend::N1mmUdp) {
    if (hz != 0) throw std::runtime_error("N1MM UDP Broadcast is read-only.");
    readN1mmDial(std::chrono::steady_clock::now());
    return;
  }
  if (catInFlight()) return;
  if (settings.radio.backend == RadioBackend::None) {
    setup();
    return;
  }
  catRequest = std::async(std::launch::async, radioFrequency, settings.radio, hz);
  requestQuiet = quiet;
  requestSilent = quiet || silent;
  requestGeneration = radioGeneration;
  if (!quiet) {
    statusText = hz != 0 ? _("Tuning receiver...").ToStdWstring()
                         : _("Reading dial...").ToStdWstring();
  }
  updateQsyControls();
}

void MainWindow::sendQsy(std::int64_t hz, wxWindow* parent) {
  try {
    request(hz, false, false);
    status();
  } catch (const std::exception& error) {
    wxMessageBox(exceptionMessage(error), _("CAT control"), wxOK | wxICON_WARNING, parent);
  }
}

void MainWindow::qsy(std::int64_t hz, wxWindow* parent) {
  const auto refused = [&] {
    if (hz < lowestTuneHz || hz > highestTuneHz || settingsOpen) return true;
    if (tciMode(settings.mode)) return false;
    return !backendUsable(settings.radio.backend) || (catInFlight() && !requestQuiet) ||
           qsyPending;
  };
  if (refused()) return;
  if (tciMode(settings.mode)) {
    if (tciCapture() != nullptr) sendQsy(hz, parent);
    return;
  }
  if (settings.radio.backend == RadioBackend::OmniRig) {
    if (wxMessageBox(_("OmniRig will tune in simplex mode. Continue?"), _("Tune with OmniRig"),
                     wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION, parent) != wxYES) {
      return;
    }
    if (refused() || tciMode(settings.mode)) return;
  }
  if (catInFlight()) {
    qsyHz = hz;
    qsyGeneration = radioGeneration;
    qsyPending = true;
    updateQsyControls();
    return;
  }
  sendQsy(hz, parent);
}

void MainWindow::readN1mmDial(SteadyTime now) {
  std::wstring error;
  std::int64_t hz = 0;
  try {
    if (!n1mm) n1mm = std::make_unique<N1mmRadio>(settings.radio);
    hz = n1mm->poll(now);
  } catch (const std::exception& failure) {
    n1mm.reset();
    error = exceptionMessage(failure).ToStdWstring();
    hz = 0;
  }
  nextN1mmRead = now + (error.empty() ? std::chrono::duration_cast<SteadyTime::duration>(
                                            n1mmReadPeriod)
                                      : std::chrono::duration_cast<SteadyTime::duration>(
                                            n1mmRetryAfterError));
  if (hz == dialHz && error == n1mmStatus) return;
  const std::int64_t previousOrigin = rfOrigin();
  dialHz = hz;
  n1mmStatus = error;
  if (rfOrigin() != previousOrigin) applyDecodeRange(previousOrigin, false);
  status();
}

}  // namespace kestrune
