/*
 * Runs one pass of the main window's periodic work. tick polls the network, expires presence and
 * keeps the TCI spot client going, then runs the receiver and radio blocks, updates the meter and
 * schedules deferred reports. An exception from either block stops reception through
 * receiverFailed instead of escaping. Failures found during a pass are queued in tickReports and
 * shown later from the event loop. Channel lists and the scope window are refreshed at most every
 * 75 ms and 30 ms.
 */
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include <wx/intl.h>
#include <wx/msgdlg.h>

#include "settings/receiver_bands.h"
#include "wx_main/main_window.h"
#include "ui_text/exception_message.h"

namespace kestrune {
namespace {

constexpr auto channelUpdatePeriod = std::chrono::milliseconds(75);
constexpr auto scopeRefreshPeriod = std::chrono::milliseconds(30);

}  // namespace

void MainWindow::tick() {
  const std::size_t usersBefore = network.users();
  network.poll([this](const std::string& line) { return networkCommand(line); });
  if (network.users() != usersBefore) status();

  const SteadyTime now = std::chrono::steady_clock::now();
  // The calls list is redrawn only when expirePresence reports a change.
  if (expirePresence(presence, now, settings.calls.holdSeconds)) updateCalls();
  serviceTciSpots(now);

  // The two blocks are guarded separately, so a receiver failure does not skip the radio block in
  // the same pass.
  try {
    receiverBlock(now);
  } catch (const std::exception& error) {
    receiverFailed(error);
  }
  try {
    radioBlock(now);
  } catch (const std::exception& error) {
    receiverFailed(error);
  }

  updateMeter();
  scheduleTickReports();
}

void MainWindow::receiverFailed(const std::exception& error) {
  // Taken before stopping so that the report names the source that failed; the channel list is
  // emptied and the error is queued, not shown at once.
  const bool wasTci = tciMode(settings.mode);
  stop();
  updateChannels({});
  status();
  tickReports.add({wasTci ? _("TCI receiver").ToStdWstring() : _("Audio input").ToStdWstring(),
                   exceptionMessage(error).ToStdWstring()});
}

void MainWindow::radioBlock(SteadyTime now) {
  collectCatResult(now);
  sendQueuedQsy();

  // A dial read starts only with no CAT request outstanding, the settings closed, the next-read
  // time reached, reception running and a usable backend.
  if (dialWanted(settings, vfoFollow, network.listening()) && !settingsOpen && !catInFlight() &&
      now >= nextDialRead && running() && backendUsable(settings.radio.backend)) {
    request(0, true, false);
  }

  if (vfoFollow && updateVfoTarget()) {
    if (pin) syncFrequencyPin();
    updateTranscript(true);
    canvas->refreshOverlay();
    refreshScope();
  }

  viewCheck();
}

void MainWindow::sendQueuedQsy() {
  // A pending QSY waits for any CAT request to finish and for the settings to close; once taken it
  // is cleared, even if qsySendable rejects it.
  if (!qsyPending || catInFlight() || settingsOpen) return;
  qsyPending = false;
  if (qsySendable(qsyGeneration, radioGeneration, settings.mode, qsyHz, settings.radio.backend)) {
    if (std::optional<std::wstring> failure = tryTune(qsyHz)) {
      tickReports.add({_("CAT control").ToStdWstring(), std::move(*failure)});
    }
  }
  updateQsyControls();
}

void MainWindow::serviceTciSpots(SteadyTime now) {
  // When spots are not wanted, the client is dropped and the retry time and error are cleared,
  // with a status update only if a client or an error was actually there.
  if (!tciSpotWanted(settings.network, running())) {
    const bool dropped = tciSpotClient != nullptr;
    tciSpotClient.reset();
    if (dropped || !tciSpotError.empty()) {
      tciSpotRetryAt = SteadyTime{};
      tciSpotError.clear();
      status();
    }
    return;
  }
  try {
    if (!tciSpotClient) {
      // After a failure, no new client is made until the retry time set in the catch below.
      if (now < tciSpotRetryAt) return;
      tciSpotClient = std::make_unique<TciSpotClient>(settings.network.tciSpotEndpoint);
    }
    tciSpotClient->service();
    if (tciSpotClient->ready() && !tciSpotError.empty()) {
      tciSpotError.clear();
      status();
    }
  } catch (const std::exception& error) {
    tciSpotClient.reset();
    tciSpotRetryAt = kestrune::tciSpotRetryAt(now);
    const std::wstring text =
        tciSpotErrorText(_("TCI spots: %s").ToStdWstring(), exceptionMessage(error).ToStdWstring());
    // The same error again does not redraw the status.
    if (text != tciSpotError) {
      tciSpotError = text;
      status();
    }
  }
}

void MainWindow::receiverBlock(SteadyTime now) {
  if (!tciMode(settings.mode)) {
    if (settings.radio.backend == RadioBackend::N1mmUdp && !settingsOpen && now >= nextN1mmRead) {
      readN1mmDial(now);
    }
    if (settings.mode == ReceiverMode::SdrConsole && running()) {
      const CaptureSpectrum spectrum =
          receiver.capture ? receiver.capture->spectrumInfo() : CaptureSpectrum{};
      // On a change in the capture spectrum, the decode range is rebuilt from the origin in force
      // before the change.
      if (!(spectrum == captureSpectrum)) {
        const RadioHz previousOrigin = rfOrigin();
        captureSpectrum = spectrum;
        receiver.updateCaptureSpectrum(spectrum);
        applyDecodeRange(previousOrigin, false);
        canvas->refreshOverlay();
        status();
      }
    }
  }

  if (pendingTci) {
    pendingTci->service();
    // A pending TCI connection is serviced each pass and handed to the receiver only once it is
    // ready.
    if (pendingTci->ready()) {
      tciCenterHz = pendingTci->centerFrequency();
      tciRevision = pendingTci->tuningRevision();
      tciDialHz = pendingTci->dialFrequency();
      const int rate = pendingTci->sampleRate();
      receiver.start(-1, settings.mode, std::nullopt, decoderLimit(settings.misc),
                     AudioSource::RecordingDevice, std::wstring(), rate, std::move(pendingTci));
      pendingTci.reset();
      applyDecodeRange(std::nullopt, false);
      display.clear();
      status();
    }
  }

  if (TciCapture* tci = tciCapture()) {
    tci->service();
    if (tci->tuningRevision() != tciRevision) {
      const RadioHz previousOrigin = rfOrigin();
      tciRevision = tci->tuningRevision();
      tciCenterHz = tci->centerFrequency();
      // In TciIq a retune only moves the spectrum and decoding goes on; the other TCI modes clear
      // the waterfall and reset the receiver.
      if (settings.mode == ReceiverMode::TciIq) {
        receiver.updateCaptureSpectrum(
            CaptureSpectrum{tciCenterHz, static_cast<std::int32_t>(tci->sampleRate())});
        applyDecodeRange(previousOrigin, false);
      } else {
        display.clear();
        receiver.reset();
        applyDecodeRange(std::nullopt, false);
        updateChannels(receiver.channels());
      }
      canvas->refreshOverlay();
      status();
    }
    if (tci->dialFrequency() != tciDialHz) {
      tciDialHz = tci->dialFrequency();
      status();
    }
  }

  viewCheck();

  const bool wasBehind = receiver.inputBehind;
  const bool processed = receiver.poll();
  if (receiver.inputBehind != wasBehind) status();
  // The waterfall, channels and scope advance only when poll processed new input.
  if (!processed) return;
  display.append(receiver.waterfallBins, receiver.waterfallRows, layout.origin);
  if (now >= nextChannelUpdate) {
    updateChannels(receiver.channels());
    nextChannelUpdate = now + channelUpdatePeriod;
  }
  if (!receiver.scopeRows.empty()) {
    const ReceiverBand coverage = receiverCoverage();
    shownScopeRow = filteredScopeRow(receiver.scopeRows.back(), settings, coverage);
    network.spectrum(shownScopeRow, coverage, rfOrigin(), rfDirection());
    canvas->refreshHistory();
    if (scopeFrame != nullptr && scopeFrame->IsShown() && now >= nextScopeRefresh) {
      refreshScope();
      nextScopeRefresh = now + scopeRefreshPeriod;
    }
  }
}

void MainWindow::viewCheck() {
  const RadioHz origin = audioMode(settings.mode) ? 0 : rfOrigin();
  const ReceiverBand coverage = receiverCoverage();
  // The view is rebuilt when the origin, the coverage or the pinned offset differs from the one it
  // was laid out with; a pin left in the layout after pinning stops also counts.
  bool changed = origin != layout.origin || !(coverage == layoutBand);
  if (vfoFollow && pin) {
    changed = changed || pinnedOffset() != layoutPin;
  } else {
    changed = changed || layoutPin.has_value();
  }
  if (!changed) return;
  const wxSize size = canvas->GetClientSize();
  updateView(size.GetWidth(), size.GetHeight());
  refreshScope();
}

void MainWindow::collectCatResult(SteadyTime now) {
  // A zero wait returns at once, so the loop never blocks on the radio; only a finished request is
  // collected.
  if (!catRequest.valid() ||
      catRequest.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    return;
  }
  const RadioHz previousOrigin = rfOrigin();
  bool failed = false;
  RadioHz hz = 0;
  wxString failure;
  try {
    hz = catRequest.get();
  } catch (const std::exception& error) {
    failed = true;
    failure = exceptionMessage(error);
  }
  const CatOutcome outcome = catOutcome(
      failed, CatRequestFlags{requestGeneration, radioGeneration, requestQuiet, requestSilent},
      catError, shownCatStatus(statusText), now);
  // When catOutcome does not adopt the result, dialHz, catError and the status text stay as they
  // were, but nextDialRead is still taken.
  if (outcome.adopt) {
    if (!failed) dialHz = hz;
    catError = outcome.catError;
    if (outcome.reportBox) {
      tickReports.add({_("CAT control").ToStdWstring(), failure.ToStdWstring()});
    }
    if (outcome.changeStatus) statusText = catStatusMessage(outcome.statusText);
  }
  nextDialRead = outcome.nextDialRead;
  // Last: a decoder that fails to follow the new dial leaves the request's outcome recorded.
  if (outcome.adopt && rfOrigin() != previousOrigin) applyDecodeRange(previousOrigin, false);
  status();
}

void MainWindow::updateMeter() {
  meter->follow(InputPeak{running(), receiver.peak, receiver.clipped},
                std::chrono::steady_clock::now());
}

void MainWindow::scheduleTickReports() {
  // schedule decides whether a show is due; CallAfter defers it to the event loop.
  if (tickReports.schedule()) CallAfter([this] { showTickReports(); });
}

// Runs from the event loop, not from the timer, so that the loop keeps ticking in the box's own
// event loop.
void MainWindow::showTickReports() {
  const std::optional<DeferredReports::Report> report = tickReports.open();
  if (!report) return;
  wxMessageBox(report->text, report->title, wxOK | wxICON_WARNING, this);
  // Closed before rescheduling, so a report queued while the box was open is shown next.
  tickReports.close();
  scheduleTickReports();
}

// A request counts until the main loop has collected its result, finished or not.
bool MainWindow::catInFlight() const { return catRequest.valid(); }

TciCapture* MainWindow::tciCapture() const {
  return dynamic_cast<TciCapture*>(receiver.capture.get());
}

}  // namespace kestrune
