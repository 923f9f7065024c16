/*
 * Decides, from a RadioLink snapshot, where a dial read or tune request goes. It also decides
 * whether a QSY is sent, queued, asked about or ignored, and whether a queued QSY may go now.
 * Further rules say whether tuning controls are enabled and when the next CAT or N1MM read falls
 * due. The functions hold no state.
 */
#include "wx_main/dial_requests.h"

#include "wx_main/frequency_rules.h"

namespace kestrune {
namespace {

// A CAT backend that can tune.
bool tuningBackend(RadioBackend backend) {
  // N1MM UDP only reports the dial and None has no radio, so neither can tune.
  return backend != RadioBackend::None && backend != RadioBackend::N1mmUdp;
}

}  // namespace

RequestRoute routeRequest(const RadioLink& link, long long hz) {
  // In TCI modes nothing blocks the request except a missing capture.
  if (tciMode(link.mode)) return link.tciCapture ? RequestRoute::Tci : RequestRoute::Nowhere;
  if (link.backend == RadioBackend::N1mmUdp) {
    // N1MM cannot be tuned, so any nonzero frequency is refused; 0 polls it.
    return hz != 0 ? RequestRoute::N1mmReadOnly : RequestRoute::N1mmPoll;
  }
  if (link.requestInFlight) return RequestRoute::Busy;
  if (link.backend == RadioBackend::None) return RequestRoute::ChooseBackend;
  return RequestRoute::Cat;
}

RequestFlags storedFlags(RequestFlags asked) {
  // Quiet implies silent: {quiet true, silent false} is stored as {true, true}.
  return {.quiet = asked.quiet, .silent = asked.quiet || asked.silent};
}

QsyRoute routeQsy(const RadioLink& link, long long hz, OmniRigAnswer answer) {
  if (!validTuneFrequency(hz) || link.settingsOpen) return QsyRoute::Ignore;
  if (tciMode(link.mode)) return link.tciCapture ? QsyRoute::Send : QsyRoute::Ignore;
  if (!tuningBackend(link.backend)) return QsyRoute::Ignore;
  // A quiet request in flight does not block; it makes the QSY wait in the queue below.
  if ((link.requestInFlight && !link.requestQuiet) || link.qsyPending) return QsyRoute::Ignore;
  if (link.backend == RadioBackend::OmniRig && answer != OmniRigAnswer::Confirmed) {
    // OmniRig is asked about before every send until the caller passes Confirmed.
    return QsyRoute::AskOmniRig;
  }
  return link.requestInFlight ? QsyRoute::Queue : QsyRoute::Send;
}

QueuedQsy queuedQsy(const RadioLink& link, long long hz, int queuedGeneration,
                    int radioGeneration) {
  if (link.requestInFlight || link.settingsOpen) return QueuedQsy::Wait;
  // The CAT settings changed since it was queued, or the way to tune went.
  if (queuedGeneration != radioGeneration || tciMode(link.mode) || !validTuneFrequency(hz) ||
      !tuningBackend(link.backend)) {
    return QueuedQsy::GiveUp;
  }
  return QueuedQsy::Send;
}

bool tuningAllowed(const RadioLink& link) {
  if (link.settingsOpen) return false;
  if (tciMode(link.mode)) return link.tciCapture;
  // The same checks as routeQsy, without the frequency check or the OmniRig question.
  return tuningBackend(link.backend) && (!link.requestInFlight || link.requestQuiet) &&
         !link.qsyPending;
}

std::chrono::steady_clock::time_point nextDialRead(std::chrono::steady_clock::time_point now,
                                                   bool catError) {
  return now + (catError ? std::chrono::steady_clock::duration(dialRetryInterval)
                         : std::chrono::steady_clock::duration(dialReadInterval));
}

std::chrono::steady_clock::time_point nextN1mmRead(std::chrono::steady_clock::time_point now,
                                                   bool failed) {
  return now + (failed ? std::chrono::steady_clock::duration(n1mmRetryInterval)
                       : std::chrono::steady_clock::duration(n1mmPollInterval));
}

}  // namespace kestrune
