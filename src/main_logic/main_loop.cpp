/*
 * Small decisions the main loop takes on each pass. Each receives the time as a parameter instead
 * of reading a clock. CAT results and queued QSYs carry a generation number, and one is acted on
 * only when its generation matches the current radio settings, so answers to settings that have
 * since changed are ignored. DeferredReports holds message boxes raised during a pass until the
 * window opens them one by one, outside the loop's timer.
 */
#include "main_logic/main_loop.h"

#include <algorithm>
#include <utility>

#include <wx/translation.h>

#include "settings/receiver_bands.h"

namespace kestrune {
namespace {

constexpr auto tciSpotRetryDelay = std::chrono::seconds(5);
constexpr auto dialReadAfterSuccess = std::chrono::seconds(1);
constexpr auto dialReadAfterFailure = std::chrono::seconds(5);

}  // namespace

bool expirePresence(std::vector<CallsignPresence>& rows, SteadyTime now, int holdSeconds) {
  if (rows.empty()) return false;
  // Rows exactly holdSeconds old go too: with a hold of 30, a row last heard at now minus 30 s is
  // removed.
  const SteadyTime cutoff = now - std::chrono::seconds(holdSeconds);
  const auto gone = std::remove_if(rows.begin(), rows.end(), [cutoff](const CallsignPresence& row) {
    return row.lastHeard <= cutoff;
  });
  const bool any = gone != rows.end();
  rows.erase(gone, rows.end());
  return any;
}

bool tciSpotWanted(const NetworkSettings& network, bool running) {
  return network.tciSpots && !network.tciSpotUseReceiver && running;
}

SteadyTime tciSpotRetryAt(SteadyTime failedAt) { return failedAt + tciSpotRetryDelay; }

std::wstring tciSpotErrorText(const std::wstring& format, const std::wstring& failure) {
  std::wstring flat = failure;
  std::replace(flat.begin(), flat.end(), L'\n', L' ');
  std::replace(flat.begin(), flat.end(), L'\r', L' ');
  std::wstring text = format;
  const auto at = text.find(L"%s");
  // A format without %s still shows the failure, appended after a blank. Only the first %s is
  // filled.
  if (at == std::wstring::npos) return text + L' ' + flat;
  return text.replace(at, 2, flat);
}

CatStatusText shownCatStatus(const std::wstring& statusText) {
  // The match is against the translated messages, so it follows the current language; any other
  // text, or none, counts as Other.
  for (const CatStatusText text : {CatStatusText::DialReady, CatStatusText::RequestFailed}) {
    if (statusText == catStatusMessage(text)) return text;
  }
  return CatStatusText::Other;
}

std::wstring catStatusMessage(CatStatusText text) {
  switch (text) {
    case CatStatusText::DialReady:
      return _("Dial ready").ToStdWstring();
    case CatStatusText::RequestFailed:
      return _("Radio request failed").ToStdWstring();
    case CatStatusText::Other:
      break;
  }
  return {};
}

CatOutcome catOutcome(bool failed, CatRequestFlags flags, bool catErrorBefore, CatStatusText shown,
                      SteadyTime now) {
  CatOutcome outcome;
  // A request issued under an older radio generation is not adopted: the error flag keeps its old
  // value and no box appears.
  outcome.adopt = flags.requestGeneration == flags.radioGeneration;
  outcome.catError = outcome.adopt ? failed : catErrorBefore;
  outcome.reportBox = outcome.adopt && failed && !flags.silent;
  const CatStatusText result = failed ? CatStatusText::RequestFailed : CatStatusText::DialReady;
  const CatStatusText contradicted =
      failed ? CatStatusText::DialReady : CatStatusText::RequestFailed;
  // An adopted request that is not quiet writes its own outcome. A quiet one only clears a shown
  // outcome it contradicts, leaving statusText at Other so the message empties. For example, a
  // quiet success while "Radio request failed" is shown empties the field.
  if (outcome.adopt && !flags.quiet) {
    outcome.changeStatus = true;
    outcome.statusText = result;
  } else if (outcome.adopt && shown == contradicted) {
    outcome.changeStatus = true;
  }
  // After a failure, or when an unadopted result leaves the error flag set, the next dial read
  // comes in 5 s; otherwise it comes in 1 s.
  outcome.nextDialRead = now + (outcome.catError ? dialReadAfterFailure : dialReadAfterSuccess);
  return outcome;
}

bool dialWanted(const AppSettings& settings, bool vfoFollow, bool telnetListening) {
  // With Follow VFO, the TCI modes take the dial from the TCI report, so only the other modes poll
  // it.
  if (vfoFollow) return !tciMode(settings.mode);
  // SDR I/Q needs the dial only when no centre is set, since the origin then comes from the CAT
  // dial.
  if (settings.mode == ReceiverMode::SdrIq) return settings.centerHz == 0;
  if (settings.mode != ReceiverMode::Audio) return false;
  const NetworkSettings& network = settings.network;
  // In plain audio mode the dial is polled only when a feature that needs radio frequencies is on.
  return telnetListening || network.spectrum || settings.misc.cwOnly ||
         (network.tciSpots && !network.tciSpotUseReceiver);
}

void zeroOutsideFilter(ScopeRow& row, ReceiverBand coverage, ReceiverBand filter) {
  // Point i sits at lo + i * span / (size - 1), so the first and last points land on the coverage
  // edges. For example, coverage 0..3000 with 4 points puts them at 0, 1000, 2000 and 3000.
  const double span = static_cast<double>(coverage.hi) - coverage.lo;
  const double last = static_cast<double>(row.size() - 1);
  for (std::size_t i = 0; i < row.size(); ++i) {
    const double hz = coverage.lo + static_cast<double>(i) * span / last;
    if (hz < filter.lo || hz >= filter.hi) row[i] = 0.0f;
  }
}

ScopeRow filteredScopeRow(ScopeRow row, const AppSettings& settings, ReceiverBand coverage) {
  // Only the audio modes with a filter bandwidth set are masked; in every other case the row comes
  // back unchanged.
  if (audioMode(settings.mode) && settings.filterBandwidth != 0) {
    zeroOutsideFilter(row, coverage, filterBand(settings, coverage));
  }
  return row;
}

bool qsySendable(int qsyGeneration, int radioGeneration, ReceiverMode mode, RadioHz hz,
                 RadioBackend backend) {
  // The QSY must still belong to the current radio settings and lie in the tunable range. TCI
  // modes never take it here, and the backend must be able to tune.
  return qsyGeneration == radioGeneration && !tciMode(mode) && hz >= lowestTuneHz &&
         hz <= highestTuneHz && backendUsable(backend);
}

void DeferredReports::add(Report report) {
  // A report equal to the open one, or to one already waiting, is dropped.
  if (report == shown || std::find(waiting.begin(), waiting.end(), report) != waiting.end()) {
    return;
  }
  waiting.push_back(std::move(report));
}

bool DeferredReports::schedule() {
  if (scheduled || waiting.empty()) return false;
  scheduled = true;
  return true;
}

std::optional<DeferredReports::Report> DeferredReports::open() {
  if (waiting.empty()) {
    // With nothing waiting, the schedule lapses so that a later schedule() can fire again.
    scheduled = false;
    return std::nullopt;
  }
  // The report moves into shown, so add() rejects repeats of it while its box is open. scheduled
  // stays true until close().
  shown = std::move(waiting.front());
  waiting.pop_front();
  scheduled = true;
  return shown;
}

void DeferredReports::close() {
  shown.reset();
  scheduled = false;
}

bool backendUsable(RadioBackend backend) {
  // N1MM over UDP is read-only here, so it counts as unusable just like None.
  return backend != RadioBackend::None && backend != RadioBackend::N1mmUdp;
}

}  // namespace kestrune
