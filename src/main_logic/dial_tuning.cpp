/*
 * Decides where dial reads and tunes go from a RadioLink snapshot, and when the N1MM listener is
 * read next; it only chooses and acts on nothing.
 */
#include "main_logic/dial_tuning.h"

#include "main_logic/frequency_model_rules.h"
#include "platform/steady_clock.h"

namespace kestrune {

RequestRoute routeRequest(const RadioLink& link, RadioHz hz) {
  // The TCI modes are checked first, so a CAT request in flight does not matter there.
  if (tciMode(link.mode)) return link.tciCapture ? RequestRoute::Tci : RequestRoute::Nowhere;
  if (link.backend == RadioBackend::N1mmUdp) {
    // N1MM is never Busy: reads are polled at once and tunes are refused.
    return hz != 0 ? RequestRoute::N1mmReadOnly : RequestRoute::N1mmPoll;
  }
  if (link.requestInFlight) return RequestRoute::Busy;
  if (link.backend == RadioBackend::None) return RequestRoute::ChooseBackend;
  return RequestRoute::Cat;
}

RequestFlags storedFlags(RequestFlags asked) {
  return {.quiet = asked.quiet, .silent = asked.quiet || asked.silent};
}

QsyRoute routeQsy(const RadioLink& link, RadioHz hz, OmniRigAnswer answer) {
  if (!validTuneFrequency(hz) || link.settingsOpen) return QsyRoute::Ignore;
  if (tciMode(link.mode)) return link.tciCapture ? QsyRoute::Send : QsyRoute::Ignore;
  if (!backendUsable(link.backend)) return QsyRoute::Ignore;
  // An automatic read in flight does not block a user tune, which then queues behind it.
  if ((link.requestInFlight && !link.requestQuiet) || link.qsyPending) return QsyRoute::Ignore;
  if (link.backend == RadioBackend::OmniRig && answer != OmniRigAnswer::Confirmed) {
    return QsyRoute::AskOmniRig;
  }
  return link.requestInFlight ? QsyRoute::Queue : QsyRoute::Send;
}

bool tuningAllowed(const RadioLink& link) {
  if (link.settingsOpen) return false;
  if (tciMode(link.mode)) return link.tciCapture;
  return backendUsable(link.backend) && (!link.requestInFlight || link.requestQuiet) &&
         !link.qsyPending;
}

// The next read comes 100 ms later, or 5 s after a failure.
SteadyTime nextN1mmRead(SteadyTime now, bool failed) {
  return now + (failed ? std::chrono::steady_clock::duration(n1mmRetryInterval)
                       : std::chrono::steady_clock::duration(n1mmPollInterval));
}

}  // namespace kestrune
