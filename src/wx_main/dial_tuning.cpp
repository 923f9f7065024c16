// Dial reads and tunes: where each goes is decided by the request routes; the CAT exchange runs
// on a worker whose result the main loop collects.
#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>

#include <wx/intl.h>
#include <wx/msgdlg.h>

#include "radio/radio_frequency.h"
#include "ui_text/exception_message.h"
#include "wx_main/main_window.h"
#include "wx_main/window_snapshots.h"

namespace kestrune {

void MainWindow::request(RadioHz hz, bool quiet, bool silent) {
  // The route reads a fresh snapshot, so the settings and in-flight state are those at call time.
  switch (routeRequest(radioLink(*this), hz)) {
    case RequestRoute::Tci:
      tciCapture()->requestFrequency(hz);
      // TCI and Nowhere return before updateQsyControls; the other routes refresh the QSY buttons.
      return;
    case RequestRoute::Nowhere:
      return;
    case RequestRoute::N1mmReadOnly:
      // Thrown to the caller; tryTune and perform turn it into a message box.
      throw std::runtime_error(n1mmReadOnlyText);
    case RequestRoute::N1mmPoll:
      readN1mmDial(std::chrono::steady_clock::now());
      break;
    case RequestRoute::Busy:
      break;
    case RequestRoute::ChooseBackend:
      setup();
      break;
    case RequestRoute::Cat: {
      // std::async copies the radio settings and the frequency, so the worker never reads the
      // window's settings afterwards.
      catRequest = std::async(std::launch::async, radioFrequency, settings.radio, hz);
      const RequestFlags flags = storedFlags({.quiet = quiet, .silent = silent});
      requestQuiet = flags.quiet;
      requestSilent = flags.silent;
      // The generation current at launch is stored with the request.
      requestGeneration = radioGeneration;
      if (!quiet) {
        statusText =
            hz != 0 ? _("Tuning receiver...").ToStdWstring() : _("Reading dial...").ToStdWstring();
      }
      break;
    }
  }
  updateQsyControls();
}

void MainWindow::sendQsy(RadioHz hz, wxWindow* parent) {
  // Failures are shown over `parent`.
  if (const std::optional<std::wstring> failure = tryTune(hz)) {
    wxMessageBox(*failure, _("CAT control"), wxOK | wxICON_WARNING, parent);
  }
}

std::optional<std::wstring> MainWindow::tryTune(RadioHz hz) {
  try {
    request(hz, false, false);
    status();
  } catch (const std::exception& error) {
    return exceptionMessage(error).ToStdWstring();
  }
  return std::nullopt;
}

void MainWindow::qsy(RadioHz hz, wxWindow* parent) {
  QsyRoute route = routeQsy(radioLink(*this), hz, OmniRigAnswer::NotAsked);
  // Only OmniRig asks; a refusal drops the QSY.
  if (route == QsyRoute::AskOmniRig) {
    if (wxMessageBox(_("OmniRig will tune in simplex mode. Continue?"), _("Tune with OmniRig"),
                     wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION, parent) != wxYES) {
      return;
    }
    // The question ran the event loop: the settings or the mode may have changed meanwhile.
    route = routeQsy(radioLink(*this), hz, OmniRigAnswer::Confirmed);
  }
  switch (route) {
    case QsyRoute::Ignore:
    case QsyRoute::AskOmniRig:
      return;
    case QsyRoute::Queue:
      // The stored generation lets queuedQsy give up if the CAT settings change before it is sent.
      qsyHz = hz;
      qsyGeneration = radioGeneration;
      qsyPending = true;
      updateQsyControls();
      return;
    case QsyRoute::Send:
      sendQsy(hz, parent);
      return;
  }
}

void MainWindow::readN1mmDial(SteadyTime now) {
  std::wstring error;
  RadioHz hz = 0;
  try {
    // The N1MM reader is made on first use and again after any failure.
    if (!n1mm) n1mm = std::make_unique<N1mmRadio>(settings.radio);
    hz = n1mm->poll(now);
  } catch (const std::exception& failure) {
    // Bound again at the next poll.
    n1mm.reset();
    error = exceptionMessage(failure).ToStdWstring();
    hz = 0;
  }
  // A failed poll schedules the retry interval instead of the poll interval.
  nextN1mmRead = kestrune::nextN1mmRead(now, !error.empty());
  // Nothing changes when both the dial and the error text are the same as before.
  if (hz == dialHz && error == n1mmStatus) return;
  const RadioHz previousOrigin = rfOrigin();
  dialHz = hz;
  n1mmStatus = error;
  // The decode range is applied again only when the new dial moved the RF origin.
  if (rfOrigin() != previousOrigin) applyDecodeRange(previousOrigin, false);
  status();
}

}  // namespace kestrune
